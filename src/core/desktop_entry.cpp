/*
 * Writes and reads the freedesktop autostart entry that starts the program. desktopExecValue
 * quotes a program path as one Exec argument and then applies the entry's string escaping;
 * desktopExecProgram undoes both layers and accepts only a single argument. autostartEntry writes
 * the whole entry, with the Hidden and GNOME switches that autostartSwitches reads back from the
 * [Desktop Entry] group. autostartProgram trusts an existing entry only when regenerating it from
 * its program and switches gives back exactly the same text.
 */
#include "core/desktop_entry.h"

#include <vector>

#include "core/utf8.h"

namespace zin {

namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Characters that a backslash must escape inside quotes.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";
// The leading newline in autostartProgram's search keeps a key that merely ends in Exec= from
// matching.
constexpr std::string_view kExecKey = "Exec=";

bool has(std::string_view set, char c) {
  return set.find(c) != std::string_view::npos;
}

// Undoes the string syntax of a desktop entry value; control characters are refused.
std::optional<std::string> unescapeString(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    if (value[i] == '\\') {
      out += '\\';
    } else if (value[i] == 's') {
      out += ' ';
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Splits an unescaped Exec value into its arguments; empty when it breaks the quoting rules.
std::optional<std::vector<std::string>> execArguments(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) return args;
    std::string arg;
    if (line[i] == '"') {
      for (++i;; ++i) {
        if (i == line.size()) return std::nullopt;
        if (line[i] == '"') break;
        if (line[i] == '\\') {
          if (++i == line.size() || !has(kEscapedInQuotes, line[i])) return std::nullopt;
        }
        arg += line[i];
      }
      ++i;
      // A closing quote must end the argument: a quoted argument followed by more text without a
      // space is refused.
      if (i < line.size() && line[i] != ' ') return std::nullopt;
    } else {
      for (; i < line.size() && line[i] != ' '; ++i) {
        // Unquoted arguments may not contain any reserved character; desktopExecValue quotes every
        // program that has one.
        if (has(kReserved, line[i])) return std::nullopt;
        arg += line[i];
      }
    }
    args.push_back(std::move(arg));
  }
}

}  // namespace

// For example, /x y$ needs quotes because of the space. The dollar is escaped inside them, giving
// "/x y\$", and the string layer then doubles the backslash. A % is always doubled, so 50% becomes
// 50%%.
std::optional<std::string> desktopExecValue(std::string_view program) {
  if (program.empty() || !isPlainUtf8(program)) return std::nullopt;
  bool reserved = false;
  for (char c : program) reserved = reserved || has(kReserved, c);
  std::string arg;
  if (reserved) arg += '"';
  for (char c : program) {
    if (reserved && has(kEscapedInQuotes, c)) arg += '\\';
    arg += c;
    if (c == '%') arg += '%';
  }
  if (reserved) arg += '"';
  std::string value;
  for (char c : arg) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::optional<std::string> desktopExecProgram(std::string_view value) {
  const std::optional<std::string> line = unescapeString(value);
  if (!line || !isPlainUtf8(*line)) return std::nullopt;
  const std::optional<std::vector<std::string>> args = execArguments(*line);
  if (!args || args->size() != 1) return std::nullopt;
  std::string program;
  const std::string& arg = args->front();
  for (std::size_t i = 0; i < arg.size(); ++i) {
    // Only %% is accepted and becomes one %; any other field code, or a trailing %, refuses the
    // entry.
    if (arg[i] == '%' && (++i == arg.size() || arg[i] != '%')) return std::nullopt;
    program += arg[i];
  }
  // Rejects an Exec of just "", which parses as one empty argument.
  if (program.empty()) return std::nullopt;
  return program;
}

AutostartSwitches autostartSwitches(std::string_view entry) {
  AutostartSwitches switches;
  bool inEntry = false;
  while (!entry.empty()) {
    const auto end = entry.find('\n');
    std::string_view line = entry.substr(0, end);
    entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      // Only keys inside [Desktop Entry] count; any other group header turns reading off until
      // that header appears again.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!inEntry || eq == std::string_view::npos) continue;
    const auto trimmed = [](std::string_view s) {
      while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      return s;
    };
    const std::string_view key = trimmed(line.substr(0, eq));
    const std::string_view value = trimmed(line.substr(eq + 1));
    // A later duplicate key overrides an earlier one; values must be exactly true or false after
    // the spaces are trimmed.
    if (key == "Hidden") switches.hidden = value == "true";
    if (key == "X-GNOME-Autostart-enabled") switches.gnomeDisabled = value == "false";
  }
  return switches;
}

std::optional<std::string> autostartEntry(std::string_view program, AutostartSwitches switches) {
  const std::optional<std::string> exec = desktopExecValue(program);
  if (!exec) return std::nullopt;
  // TryExec is a plain string: only its backslashes and a leading blank need escaping.
  std::string tryExec;
  for (char c : program) {
    if (c == '\\') tryExec += '\\';
    // Only a blank at the very start becomes \s; for example, " a" is written as \sa, and inner
    // blanks stay plain.
    if (c == ' ' && tryExec.empty()) {
      tryExec += "\\s";
      continue;
    }
    tryExec += c;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zintara\n"
         "Comment=House flies walking over the desktop\n"
         "TryExec=" +
         tryExec +
         "\n"
         "Exec=" +
         *exec +
         "\n"
         "Icon=zintara\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=" +
         (switches.gnomeDisabled ? "false" : "true") + "\n" +
         (switches.hidden ? "Hidden=true\n" : "");
}

std::optional<std::string> autostartProgram(std::string_view entry) {
  const auto at = entry.find("\n" + std::string(kExecKey));
  if (at == std::string_view::npos) return std::nullopt;
  const auto start = at + 1 + kExecKey.size();
  const auto end = entry.find('\n', start);
  if (end == std::string_view::npos) return std::nullopt;
  std::optional<std::string> program = desktopExecProgram(entry.substr(start, end - start));
  // The round trip refuses any entry that autostartEntry would not write byte for byte, such as
  // one with extra keys, another order, or CRLF line ends.
  if (!program || autostartEntry(*program, autostartSwitches(entry)) != entry) {
    return std::nullopt;
  }
  return program;
}

}  // namespace zin
