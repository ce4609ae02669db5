// The program's path in a desktop entry's Exec key, and the auto-start entry. The entries are
// also checked by desktop-file-validate, which knows the quoting rules independently of us.
#include "core/desktop_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "temp_folder.h"

namespace zin {
namespace {

// What desktop-file-validate says about `entry`, and its exit code.
std::string validate(const std::string& entry) {
  test::TempFolder folder;
  const auto file = folder.path() / "zintara.desktop";
  test::writeText(file, entry);
  const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return "cannot run desktop-file-validate";
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) said += buffer;
  const int status = ::pclose(out);
  if (status != 0) said += "exit status " + std::to_string(status);
  return said;
}

TEST(DesktopExec, ThePathIsQuotedAndEscapedAsTheRulesSay) {
  struct Case {
    const char* program;
    const char* value;  // as it stands in the file
  } cases[] = {
      {"/usr/games/zintara", "/usr/games/zintara"},
      {"/opt/my games/zintara", "\"/opt/my games/zintara\""},
      {"/opt/say \"hi\"/zintara", "\"/opt/say \\\\\"hi\\\\\"/zintara\""},
      {"/opt/back\\slash/zintara", "\"/opt/back\\\\\\\\slash/zintara\""},
      {"/opt/$HOME/zintara", "\"/opt/\\\\$HOME/zintara\""},
      {"/opt/`id`/zintara", "\"/opt/\\\\`id\\\\`/zintara\""},
      {"/opt/100%/zintara", "/opt/100%%/zintara"},
      {"/opt/100% sure/zintara", "\"/opt/100%% sure/zintara\""},
      {"/opt/it's/zintara", "\"/opt/it's/zintara\""},
      // Each reserved character that needs no escape, alone, then all together.
      {"/opt/a>b/zintara", "\"/opt/a>b/zintara\""},
      {"/opt/a<b/zintara", "\"/opt/a<b/zintara\""},
      {"/opt/a~b/zintara", "\"/opt/a~b/zintara\""},
      {"/opt/a|b/zintara", "\"/opt/a|b/zintara\""},
      {"/opt/a&b/zintara", "\"/opt/a&b/zintara\""},
      {"/opt/a;b/zintara", "\"/opt/a;b/zintara\""},
      {"/opt/a*b/zintara", "\"/opt/a*b/zintara\""},
      {"/opt/a?b/zintara", "\"/opt/a?b/zintara\""},
      {"/opt/a#b/zintara", "\"/opt/a#b/zintara\""},
      {"/opt/a(b/zintara", "\"/opt/a(b/zintara\""},
      {"/opt/a)b/zintara", "\"/opt/a)b/zintara\""},
      {"/opt/a&b;c|d<e>f*g?h#i(j)~k/zintara", "\"/opt/a&b;c|d<e>f*g?h#i(j)~k/zintara\""},
      {"/home/jürgen/Spiele/zintara", "/home/jürgen/Spiele/zintara"},
      {"/home/jürgen/mes jeux/зинтара", "\"/home/jürgen/mes jeux/зинтара\""},
      {"/opt/a=b,c/zintara", "/opt/a=b,c/zintara"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(desktopExecValue(c.program), c.value);
    EXPECT_EQ(desktopExecProgram(c.value), c.program);
    const auto entry = autostartEntry(c.program);
    ASSERT_TRUE(entry);
    EXPECT_EQ(validate(*entry), "");
    EXPECT_EQ(autostartProgram(*entry), c.program);
  }
}

TEST(DesktopExec, PathsNoEntryCanCarryAreRefused) {
  for (const char* program : {"", "/opt/two\nlines", "/opt/a\tb", "/opt/bell\a", "/opt/\x7F",
                              "/opt/\xFF\xFE", "/opt/\xC3"}) {
    SCOPED_TRACE(program);
    EXPECT_FALSE(desktopExecValue(program));
    EXPECT_FALSE(autostartEntry(program));
  }
}

TEST(DesktopExec, OnlyAValueThatIsOneProgramReadsBack) {
  for (const char* value : {
           "zintara --settings",  // an argument
           "zintara %U",          // a field code
           "/opt/a%b",            // a lone percent
           "\"/opt/a b",          // an open quote
           "\"/opt/a\"b",         // text glued to the quote
           "/opt/$HOME",          // a reserved character outside quotes
           "\"/opt/\\\\q\"",      // an escape quotes do not have
           "/opt/a\\q",           // an escape strings do not have
           "/opt/a\\n",           // a newline
           "",                    // nothing
           "\"\"",                // an empty program
       }) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(desktopExecProgram(value));
  }
  EXPECT_EQ(desktopExecProgram("\\s/opt/zintara "), "/opt/zintara");
}

TEST(AutostartEntry, IsAValidEntryThatStartsTheProgramAtLogIn) {
  const auto entry = autostartEntry("/opt/my games/zintara");
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zintara\n"
            "Comment=House flies walking over the desktop\n"
            "TryExec=/opt/my games/zintara\n"
            "Exec=\"/opt/my games/zintara\"\n"
            "Icon=zintara\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(validate(*entry), "");
}

// A startup-applications tool turns an entry off in the entry itself; the program, writing
// its entry again at its end, keeps that switch, as Windows keeps a Run value the user
// disabled in the Task Manager.
TEST(AutostartEntry, KeepsTheDesktopsOwnSwitch) {
  struct Case {
    const char* what;
    std::string entry;
    AutostartSwitches switches;
  } cases[] = {
      {"KDE", "[Desktop Entry]\nExec=zintara\nHidden=true\n", {true, false}},
      {"GNOME", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=zintara\n", {false, true}},
      {"blanks around =, CRLF", "[Desktop Entry]\r\nHidden = true\r\n", {true, false}},
      {"switched on again",
       "[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n",
       {false, false}},
      {"in another group only",
       "[Desktop Entry]\nExec=zintara\n[Desktop Action X]\nHidden=true\n",
       {false, false}},
      {"no entry at all", "", {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(autostartSwitches(c.entry), c.switches);
    const auto ours = autostartEntry("/usr/games/zintara", c.switches);
    ASSERT_TRUE(ours);
    EXPECT_EQ(validate(*ours), "");
    EXPECT_EQ(autostartSwitches(*ours), c.switches);
    EXPECT_EQ(autostartProgram(*ours), "/usr/games/zintara");
  }
  EXPECT_NE(autostartEntry("/usr/games/zintara", {true, true})->find("\nHidden=true\n"),
            std::string::npos);
}

TEST(AutostartEntry, AnEntryThatIsNotExactlyOursNamesNoProgram) {
  const std::string ours = *autostartEntry("/usr/games/zintara");
  const std::string cases[] = {
      ours + "Hidden=false\n",
      "# mine\n" + ours,
      ours.substr(0, ours.size() - 1),
      [&] {
        std::string s = ours;
        s.replace(s.find("Exec=/usr/games/zintara"), 23, "Exec=/usr/games/zintara --x");
        return s;
      }(),
      "[Desktop Entry]\nExec=/usr/games/zintara\n",
      "",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(autostartProgram(text));
  }
}

// The entry the package installs: valid, and offering every command of the program's table
// as an action that runs it.
TEST(PackagedEntry, IsValidAndOffersTheProgramsCommands) {
  const auto file =
      test::fs::path(ZIN_RESOURCES_DIR) / ".." / "packaging" / "linux" / "zintara.desktop.in";
  const std::string base = test::readText(file);
  ASSERT_FALSE(base.empty());
  const std::string text = desktopEntryWithActions(base, "zintara");
  EXPECT_EQ(validate(text), "");

  std::map<std::string, std::map<std::string, std::string>> groups;
  std::string group;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[")) {
      group = line.substr(1, line.size() - 2);
    } else if (const auto eq = line.find('='); eq != std::string::npos) {
      groups[group][line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  const auto& main = groups["Desktop Entry"];
  EXPECT_EQ(main.at("Exec"), "zintara");
  EXPECT_EQ(main.at("Icon"), "zintara");
  std::string listed;
  for (const ProgramCommandInfo& info : programCommands()) {
    const std::string id(info.action);
    SCOPED_TRACE(id);
    listed += id + ";";
    const auto& keys = groups["Desktop Action " + id];
    EXPECT_EQ(keys.count("Name") ? keys.at("Name") : "", info.name);
    EXPECT_EQ(keys.count("Exec") ? keys.at("Exec") : "", "zintara " + std::string(info.option));
  }
  EXPECT_EQ(main.at("Actions"), listed);
  // Nothing else: one group per action and the entry itself.
  EXPECT_EQ(groups.size(), programCommands().size() + 1);
}

}  // namespace
}  // namespace zin
