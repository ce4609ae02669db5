/*
 * Keeps one fixed table of the program's commands, looks commands up by enum value or by
 * command-line option, and builds a desktop entry with one action per command. The table's order
 * sets the order of the actions.
 */
#include "app/commands.h"

namespace zin {
namespace {

constexpr ProgramCommandInfo kCommands[] = {
    {ProgramCommand::Settings, "--settings", "Settings", "Settings", "show the settings window"},
    {ProgramCommand::AddFly, "--add-fly", "AddFly", "Add fly", "add one fly"},
    {ProgramCommand::AddFiveFlies, "--add-5-flies", "AddFiveFlies", "Add 5 flies",
     "add five flies"},
    {ProgramCommand::CloseAllFlies, "--close-all-flies", "CloseAllFlies", "Close all flies",
     "close all flies"},
    {ProgramCommand::About, "--about", "About", "About...", "open the web page about the program"},
    {ProgramCommand::Exit, "--exit", "Exit", "Exit", "end the program (it saves its settings)"},
};

}  // namespace

std::span<const ProgramCommandInfo> programCommands() {
  return kCommands;
}

const ProgramCommandInfo& programCommand(ProgramCommand command) {
  for (const ProgramCommandInfo& info : kCommands) {
    if (info.command == command) return info;
  }
  // When no entry matches, the first entry is returned.
  return kCommands[0];
}

const ProgramCommandInfo* findProgramCommand(std::string_view option) {
  for (const ProgramCommandInfo& info : kCommands) {
    // The comparison is exact and case-sensitive, so "--Settings" yields nullptr.
    if (info.option == option) return &info;
  }
  return nullptr;
}

std::string desktopEntryWithActions(std::string_view base, std::string_view program) {
  std::string entry(base);
  // Ensures the Actions line starts on a line of its own when the base lacks a final newline.
  if (!entry.empty() && entry.back() != '\n') entry += '\n';
  std::string actions = "Actions=";
  std::string groups;
  for (const ProgramCommandInfo& info : kCommands) {
    actions.append(info.action).append(";");
    groups.append("\n[Desktop Action ").append(info.action).append("]\n");
    groups.append("Name=").append(info.name).append("\n");
    groups.append("Exec=").append(program).append(" ").append(info.option).append("\n");
  }
  // For example, "Actions=Settings;AddFly;…" followed by groups such as "[Desktop Action
  // Settings]", "Name=Settings" and "Exec=program --settings". Each group is preceded by a blank
  // line, and the program is inserted unquoted.
  return entry + actions + "\n" + groups;
}

}  // namespace zin
