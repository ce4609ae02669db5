// The program's command line in a desktop entry (the .desktop files of freedesktop.org
// desktops), and the auto-start entry that runs the program at log-in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zin {

// `program` as the whole value of an Exec key, as the Desktop Entry rules want it: in
// double quotes with ", `, $ and \ escaped when it holds a reserved character, each % as %%,
// then every \ doubled for the file's string syntax. Empty when no entry can carry it
// (empty, not UTF-8, or holding a control character).
std::optional<std::string> desktopExecValue(std::string_view program);

// The program an Exec value runs when it is that program alone, with no argument and no
// field code; empty otherwise or when the value is malformed.
std::optional<std::string> desktopExecProgram(std::string_view value);

// The desktop's own switches for an auto-start entry, which its startup-applications tools
// set in the entry without removing it (as Windows' Task Manager disables a Run value and
// keeps it): KDE's Hidden=true, GNOME's X-GNOME-Autostart-enabled=false.
struct AutostartSwitches {
  bool hidden = false;
  bool gnomeDisabled = false;
  friend bool operator==(const AutostartSwitches&, const AutostartSwitches&) = default;
};

// The switches set in any entry's [Desktop Entry] group.
AutostartSwitches autostartSwitches(std::string_view entry);

// The whole auto-start entry that runs `program`, with the desktop's switches as given; it
// names the program in TryExec too, so that an entry left behind by a removed program
// starts nothing. Empty when `program` cannot be written.
std::optional<std::string> autostartEntry(std::string_view program,
                                          AutostartSwitches switches = {});

// The program of an entry that is exactly what autostartEntry writes (with whatever
// switches); empty for any other text, such as an entry the user made or changed.
std::optional<std::string> autostartProgram(std::string_view entry);

}  // namespace zin
