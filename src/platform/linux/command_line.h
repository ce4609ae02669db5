// The native program's command line: plain `zintara`, or one option naming a command of the
// program's table, which a running program carries out (the desktop entry's actions use it).
#pragma once

#include <string>
#include <vector>

#include "app/commands.h"

namespace zin::linux {

struct ParsedCommandLine {
  const ProgramCommandInfo* command = nullptr;  // null: a plain start
  bool help = false;
  bool version = false;
  std::string error;  // not empty: the arguments make no sense
};

// `args` without the program's own name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The usage text, from the program's table of commands.
std::string usageText();

}  // namespace zin::linux
