/*
 * Builds the usage text from the program's command table and turns the arguments into one parsed
 * result: help, version, a command, or an error.
 */
#include "platform/linux/command_line.h"

namespace zin::linux {
namespace {

void addOption(std::string& text, std::string_view option, std::string_view help) {
  constexpr std::size_t kColumn = 20;
  text += "  ";
  text += option;
  // Pads the option out to a 20-character column so the help texts line up: a 9-character option
  // gets 11 spaces, and one of 20 or more still gets 1.
  text.append(option.size() < kColumn ? kColumn - option.size() : 1, ' ');
  text += help;
  text += '\n';
}

}  // namespace

std::string usageText() {
  std::string text =
      "Usage: zintara [OPTION]\n"
      "Puts flies on the desktop. Started again while it runs, it shows the running\n"
      "program's settings window, or carries out one command of its tray menu:\n";
  for (const ProgramCommandInfo& info : programCommands()) addOption(text, info.option, info.help);
  addOption(text, "--version", "show the program's version");
  addOption(text, "--help", "show this text");
  return text;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  // No arguments leaves every field at its default, which means a plain start.
  if (args.empty()) return parsed;
  if (args.size() > 1) {
    parsed.error = "takes at most one option";
    return parsed;
  }
  const std::string& arg = args.front();
  if (arg == "--help" || arg == "-h") {
    parsed.help = true;
  } else if (arg == "--version") {
    parsed.version = true;
  } else if (const ProgramCommandInfo* command = findProgramCommand(arg)) {
    parsed.command = command;
  } else {
    parsed.error = "unknown option '" + arg + "'";
  }
  return parsed;
}

}  // namespace zin::linux
