#include "platform/linux/command_line.h"

#include <iterator>

namespace zin::x11 {
namespace {

struct Entry {
  Command command;
  const char* option;
  const char* menuItem;
};

// The menu items by their names in the main form.
constexpr Entry kCommands[] = {
    {Command::None, "", "Settings1"},
    {Command::Settings, "--settings", "Settings1"},
    {Command::AddFly, "--add-fly", "pmiAdd"},
    {Command::Add5Flies, "--add-5-flies", "Add5flies1"},
    {Command::CloseAllFlies, "--close-all-flies", "Closeallflies1"},
    {Command::About, "--about", "pmiAbout"},
    {Command::Exit, "--exit", "pmiExit"},
};

const Entry& entryOf(Command command) {
  for (const Entry& e : kCommands) {
    if (e.command == command) return e;
  }
  return kCommands[0];
}

}  // namespace

const char kUsage[] =
    "Usage: zintara [OPTION]\n"
    "Puts flies on the desktop. Started again while it runs, it shows the running\n"
    "program's settings window, or carries out one command of its tray menu:\n"
    "  --settings          show the settings window\n"
    "  --add-fly           add one fly\n"
    "  --add-5-flies       add five flies\n"
    "  --close-all-flies   close all flies\n"
    "  --about             open the web page about the program\n"
    "  --exit              end the program (it saves its settings)\n"
    "  --help              show this text\n";

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  if (args.empty()) return parsed;
  if (args.size() > 1) {
    parsed.error = "takes at most one option";
    return parsed;
  }
  const std::string& arg = args.front();
  if (arg == "--help" || arg == "-h") {
    parsed.help = true;
    return parsed;
  }
  if (const auto command = commandOfOption(arg)) {
    parsed.command = *command;
    return parsed;
  }
  parsed.error = "unknown option '" + arg + "'";
  return parsed;
}

const char* optionOf(Command command) {
  return entryOf(command).option;
}

const char* menuItemOf(Command command) {
  return entryOf(command).menuItem;
}

std::optional<Command> commandOfOption(const std::string& option) {
  for (auto it = std::next(std::begin(kCommands)); it != std::end(kCommands); ++it) {
    if (option == it->option) return it->command;
  }
  return std::nullopt;
}

}  // namespace zin::x11
