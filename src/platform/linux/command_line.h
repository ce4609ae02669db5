// The native program's command line: plain `zintara`, or one option naming a command of
// the tray menu, which a running program carries out (the desktop entry's actions use it).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zin::x11 {

enum class Command { None, Settings, AddFly, Add5Flies, CloseAllFlies, About, Exit };

struct ParsedCommandLine {
  Command command = Command::None;
  bool help = false;
  std::string error;  // not empty: the arguments make no sense
};

// `args` without the program's own name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The option and the tray menu item of each command; the option is also the word the
// single-instance socket carries.
const char* optionOf(Command command);
const char* menuItemOf(Command command);
std::optional<Command> commandOfOption(const std::string& option);

extern const char kUsage[];

}  // namespace zin::x11
