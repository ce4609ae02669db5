// The program's commands as the world outside its windows names them: the tray menu's
// commands by the words a command line, a desktop entry's actions and another copy of the
// program use. One table, so that a renamed or added command reaches all of them at once.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zin {

enum class ProgramCommand { Settings, AddFly, AddFiveFlies, CloseAllFlies, About, Exit };

struct ProgramCommandInfo {
  ProgramCommand command;
  std::string_view option;  // the command line's word, also what another copy sends
  std::string_view action;  // the desktop entry's action
  std::string_view name;    // what a desktop shows: the caption of the command's menu item
  std::string_view help;    // its line in the usage text
};

std::span<const ProgramCommandInfo> programCommands();
const ProgramCommandInfo& programCommand(ProgramCommand command);
// The command an option names, if any.
const ProgramCommandInfo* findProgramCommand(std::string_view option);

// A desktop entry for the program (`base`: its [Desktop Entry] group, running `program`)
// with every command as one of its actions, which runs `program` with the command's option.
std::string desktopEntryWithActions(std::string_view base, std::string_view program);

}  // namespace zin
