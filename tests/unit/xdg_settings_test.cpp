// The program's own settings code (the start's read, the save, the auto-start entry) on the
// Linux program's files: the same values, messages and failures as with the registry.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/registry.h"
#include "core/settings.h"
#include "platform/linux/xdg_store.h"
#include "temp_folder.h"

namespace zin {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::writeText;

// The heading every written settings file starts with. The tests compare whole file texts against
// it.
const std::string kTop = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\ZintaraPro]\n";

class XdgSettings : public ::testing::Test {
 protected:
  // Both files lie under the temporary folder the store is built on, so each test starts with
  // neither file.
  fs::path settingsFile() const { return tmp.path() / "zintara" / "settings.reg"; }
  fs::path autostartFile() const { return tmp.path() / "autostart" / "zintara.desktop"; }
  // What the save does: the three values, then the auto-start entry; the first failure
  // ends it.
  std::string save(const Settings& settings, const std::string& program) {
    // writeSettings runs first. If it throws, writeAutoStart never runs.
    return errorOf([&] {
      writeSettings(registry, settings);
      writeAutoStart(registry, settings.startup, program);
    });
  }
  // Turns the program's Error into its message. Other exception types pass through and fail the
  // test.
  static std::string errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Error& e) {
      return e.what();
    }
    return "no error";
  }

  // Members are built in declaration order, so tmp must come first: store uses tmp's path, and
  // registry uses store.
  test::TempFolder tmp;
  linux::XdgUserStore store{tmp.path().string()};
  Registry registry{store};
};

TEST_F(XdgSettings, FirstStartSeesDefaultsAndTheSaveWritesThemAndTheEntry) {
  const StoredSettings stored = readStoredSettings(registry);
  // With no file, each of the three values reads as false or empty.
  EXPECT_FALSE(stored.startup || stored.onTop || stored.flies);

  // Settings{} writes OnTop 1, Startup 1 and Flies 5 as eight hex digits each, with a blank line
  // at the end.
  EXPECT_EQ(save(Settings{}, "/usr/games/zintara"), "no error");
  EXPECT_EQ(readText(settingsFile()), kTop +
                                          "\"OnTop\"=dword:00000001\n"
                                          "\"Startup\"=dword:00000001\n"
                                          "\"Flies\"=dword:00000005\n\n");
  EXPECT_NE(readText(autostartFile()).find("\nExec=/usr/games/zintara\n"), std::string::npos);

  const StoredSettings next = readStoredSettings(registry);
  EXPECT_EQ(next.startup, true);
  EXPECT_EQ(next.onTop, true);
  EXPECT_EQ(next.flies, 5);
}

TEST_F(XdgSettings, HandWrittenValuesAreReadWhateverTheirSpelling) {
  // Names match whatever their case. A short "dword:0" is accepted, 2 reads as true, and ffffffff
  // reads as −1.
  writeText(settingsFile(),
            kTop + "\"STARTUP\"=dword:0\n\"ontop\"=dword:2\n\"Flies\"=dword:ffffffff\n");
  const StoredSettings stored = readStoredSettings(registry);
  EXPECT_EQ(stored.startup, false);
  EXPECT_EQ(stored.onTop, true);
  EXPECT_EQ(stored.flies, -1);

  // Settings{true, false, 1} sets OnTop true, Startup false and Flies 1. The save keeps the file's
  // spellings and order and writes full eight-digit values.
  EXPECT_EQ(save(Settings{true, false, 1}, "/usr/games/zintara"), "no error");
  EXPECT_EQ(readText(settingsFile()), kTop +
                                          "\"STARTUP\"=dword:00000000\n"
                                          "\"ontop\"=dword:00000001\n"
                                          "\"Flies\"=dword:00000001\n\n");
}

TEST_F(XdgSettings, AStoredValueOfAnotherTypeStopsTheStartWithTheRegistrysMessage) {
  // In these cases, a value over four bytes gives "Failed to get data": "True" with its
  // terminator, eight bytes of hex(b), five of hex(4). A wrong-typed value of at most four bytes
  // gives "Invalid data type". The message uses "StartUp" whatever the file's spelling.
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"\"StartUp\"=\"1\"", "Invalid data type for 'StartUp'"},
      {"\"startup\"=\"True\"", "Failed to get data for 'StartUp'"},
      {"\"StartUp\"=hex:01,00,00,00", "Invalid data type for 'StartUp'"},
      {"\"StartUp\"=hex(b):01,00,00,00,00,00,00,00", "Failed to get data for 'StartUp'"},
      {"\"Flies\"=\"\"", "Invalid data type for 'Flies'"},
      {"\"OnTop\"=hex(4):01,00,00,00,00", "Failed to get data for 'OnTop'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = kTop + c.line + "\n";
    writeText(settingsFile(), text);
    EXPECT_EQ(errorOf([&] { readStoredSettings(registry); }), c.message);
    // A failed read leaves the file as it was.
    EXPECT_EQ(readText(settingsFile()), text);
  }
}

TEST_F(XdgSettings, ADamagedFileGivesDefaultsAndFailsTheSaveUntouched) {
  // One unreadable line, "dword:yes", makes the whole read give defaults, even though the Flies
  // line is valid.
  const std::string damaged = kTop + "\"Flies\"=dword:00000063\n\"OnTop\"=dword:yes\n";
  writeText(settingsFile(), damaged);

  const StoredSettings stored = readStoredSettings(registry);
  EXPECT_FALSE(stored.startup || stored.onTop || stored.flies);
  // The save fails on OnTop, keeps the damaged text and never reaches the auto-start entry.
  EXPECT_EQ(save(Settings{}, "/usr/games/zintara"), "Failed to set data for 'OnTop'");
  EXPECT_EQ(readText(settingsFile()), damaged);
  EXPECT_FALSE(fs::exists(autostartFile())) << "the save stopped at its first write";
}

TEST_F(XdgSettings, LoadOnStartupOffRemovesTheEntryAndItsAbsenceIsNoError) {
  ASSERT_EQ(save(Settings{}, "/opt/my games/zintara"), "no error");
  ASSERT_TRUE(fs::exists(autostartFile()));

  // Startup false removes the entry. Saving again with no entry present is no error.
  EXPECT_EQ(save(Settings{true, false, 5}, "/opt/my games/zintara"), "no error");
  EXPECT_FALSE(fs::exists(autostartFile()));
  EXPECT_EQ(save(Settings{true, false, 5}, "/opt/my games/zintara"), "no error");
  EXPECT_EQ(readStoredSettings(registry).startup, false);
}

TEST_F(XdgSettings, AProgramPathNoEntryCanHoldFailsTheAutoStartWrite) {
  // A path with byte 0xFF fails only the auto-start write, under the name 'ZintaraPro'. The
  // settings file was written before it.
  EXPECT_EQ(save(Settings{}, "/opt/\xFF/zintara"), "Failed to set data for 'ZintaraPro'");
  EXPECT_FALSE(fs::exists(autostartFile()));
  EXPECT_EQ(readStoredSettings(registry).flies, 5) << "the settings were written before";
}

}  // namespace
}  // namespace zin
