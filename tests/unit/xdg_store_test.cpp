// The Linux program's per-user store on real files: the settings file written value by value,
// atomically and user-only; damaged and unreadable files left alone; the auto-start entry.
#include "platform/linux/xdg_store.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop_entry.h"
#include "reg_bytes.h"
#include "temp_folder.h"

namespace zin::linux {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::modeOf;
using test::readText;
using test::snapshot;
using test::writeText;
using Status = UserStore::Status;

// The settings key path; createKey also accepts it in other letter cases, as the key-opening test
// shows.
constexpr char kSettings[] = "Software\\ZintaraPro";
// The Run key path; its one accepted value is kept as the autostart desktop entry rather than in
// the settings file.
constexpr char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The header every settings file starts with; each expected file text below begins with it.
const std::string& kTop = test::kRegFileTop;
using test::le32;
using test::sz;

// Each test gets a fresh temporary folder, and a store rooted at its not-yet-existing config
// folder, so what the store creates on disk can be checked from nothing.
class XdgStore : public ::testing::Test {
 protected:
  fs::path config() const { return tmp.path() / "config"; }
  fs::path settingsFile() const { return config() / "zintara" / "settings.reg"; }
  fs::path autostartFile() const { return config() / "autostart" / "zintara.desktop"; }
  // Writes one value; the result is false whenever the store refuses the name, the type, the data
  // or the file.
  bool set(UserStore::Key key, const std::string& name, std::uint32_t type, const Bytes& data) {
    return store.setValue(key, name, type, data);
  }
  // The names in a folder other than `keep`: what a write may have left behind.
  static std::vector<std::string> strays(const fs::path& folder, const std::string& keep) {
    // Passing an empty `keep` counts every entry, so an empty result then means the folder is
    // empty.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    }
    return names;
  }

  // Declared before `store` on purpose: members are built in declaration order, and `store`'s
  // initializer calls config(), which reads tmp.path().
  test::TempFolder tmp;
  XdgUserStore store{config().string()};
};

TEST_F(XdgStore, TheFilesLiveUnderTheConfigurationFolder) {
  EXPECT_EQ(store.settingsFile(), settingsFile().string());
  EXPECT_EQ(store.autostartFile(), autostartFile().string());
}

TEST_F(XdgStore, EachWriteLeavesTheWholeFileOnDisk) {
  const UserStore::Key key = store.createKey(kSettings);
  // A key of 0 means the open failed; the rest of the test would only add noise.
  ASSERT_NE(key, 0u);
  EXPECT_FALSE(fs::exists(settingsFile())) << "opening alone writes nothing";
  struct Step {
    std::function<bool()> write;
    std::string file;
  } steps[] = {
      {[&] { return set(key, "OnTop", kRegDword, le32(1)); },
       kTop + "\"OnTop\"=dword:00000001\n\n"},
      {[&] { return set(key, "Startup", kRegDword, le32(1)); },
       kTop + "\"OnTop\"=dword:00000001\n\"Startup\"=dword:00000001\n\n"},
      {[&] { return set(key, "Flies", kRegDword, le32(5)); },
       kTop + "\"OnTop\"=dword:00000001\n\"Startup\"=dword:00000001\n\"Flies\"=dword:00000005\n\n"},
      // Written again under another spelling: same place, first spelling.
      {[&] { return set(key, "ONTOP", kRegDword, le32(0)); },
       kTop + "\"OnTop\"=dword:00000000\n\"Startup\"=dword:00000001\n\"Flies\"=dword:00000005\n\n"},
      {[&] { return set(key, "Note", kRegSz, sz("a \"b\"")); },
       kTop + "\"OnTop\"=dword:00000000\n\"Startup\"=dword:00000001\n\"Flies\"=dword:00000005\n"
              "\"Note\"=\"a \\\"b\\\"\"\n\n"},
      {[&] { return store.deleteValue(key, "startup"); },
       kTop + "\"OnTop\"=dword:00000000\n\"Flies\"=dword:00000005\n\"Note\"=\"a \\\"b\\\"\"\n\n"},
  };
  // Each step must rewrite the whole file, with a blank line after the last value, and leave no
  // temporary beside it in the folder.
  for (const Step& step : steps) {
    EXPECT_TRUE(step.write());
    EXPECT_EQ(readText(settingsFile()), step.file);
    EXPECT_TRUE(strays(settingsFile().parent_path(), "settings.reg").empty());
  }
  // Deleting a value that is no longer there reports false.
  EXPECT_FALSE(store.deleteValue(key, "Startup")) << "already gone";
  // A name with a line break is refused, and the check below shows the file still matches the last
  // step's text.
  EXPECT_FALSE(set(key, "Bad\nName", kRegDword, le32(1)));
  EXPECT_EQ(readText(settingsFile()), steps[5].file);
  // After closeKey the same key number is dead: writes fail and queries report Failed, not
  // NotFound.
  store.closeKey(key);
  EXPECT_FALSE(set(key, "OnTop", kRegDword, le32(1))) << "a closed key takes no writes";
  EXPECT_EQ(store.queryValue(key, "OnTop", 4).status, Status::Failed);
}

TEST_F(XdgStore, QueriesReadTheFileAsItIsNow) {
  // The file is written before the key opens and has no closing blank line, so the store must read
  // files it did not write itself.
  writeText(settingsFile(), kTop + "\"StartUp\"=\"True\"\n\"Flies\"=dword:00000063\n");
  const UserStore::Key key = store.createKey("SOFTWARE\\zintarapro");
  ASSERT_NE(key, 0u);
  struct Case {
    const char* name;
    std::size_t capacity;
    Status status;
    std::uint32_t type;
    Bytes data;
  } cases[] = {
      {"flies", 4, Status::Ok, kRegDword, le32(99)}, {"StartUp", 5, Status::Ok, kRegSz, sz("True")},
      {"STARTUP", 4, Status::MoreData, kRegSz, {}},  {"StartUp", 0, Status::MoreData, kRegSz, {}},
      {"OnTop", 4, Status::NotFound, kRegNone, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UserStore::Value v = store.queryValue(key, c.name, c.capacity);
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.data, c.data);
  }
  // Another instance, or an editor, changed the file since the key was opened.
  writeText(settingsFile(), kTop + "\"OnTop\"=dword:00000000\n");
  // The new contents are seen at once: each query reads the file again instead of keeping what was
  // read when the key opened.
  EXPECT_EQ(store.queryValue(key, "OnTop", 4).data, le32(0));
  EXPECT_EQ(store.queryValue(key, "Flies", 4).status, Status::NotFound);
}

TEST_F(XdgStore, OnlyTheProgramsTwoKeysOpen) {
  EXPECT_NE(store.createKey("software\\ZINTARAPRO"), 0u);
  EXPECT_NE(store.createKey("SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN"), 0u);
  // Neither a parent, a subkey, another key nor an empty path opens.
  for (const char* other : {"Software", "Software\\ZintaraPro\\Sub", "Software\\Other", ""}) {
    EXPECT_EQ(store.createKey(other), 0u) << other;
  }
  // A configuration root that is empty or relative opens neither key.
  for (const char* home : {"", "relative/config"}) {
    XdgUserStore nowhere(home);
    EXPECT_EQ(nowhere.createKey(kSettings), 0u) << home;
    EXPECT_EQ(nowhere.createKey(kRun), 0u) << home;
  }
  // None of the failed opens created the configuration folder.
  EXPECT_FALSE(fs::exists(config()));
}

TEST_F(XdgStore, FilesAndTheFoldersItMakesAreUserOnlyWhateverTheUmask) {
  // Mask 0277 would strip the owner's write and search bits, and 0000 would leave everything open.
  // The modes checked below must come out the same under each mask.
  for (const mode_t mask : {0000, 0022, 0277}) {
    SCOPED_TRACE(mask);
    // Removing the tree each round makes the store create the folders again under the new mask.
    fs::remove_all(config());
    const mode_t before = ::umask(mask);
    const UserStore::Key settings = store.createKey(kSettings);
    const UserStore::Key run = store.createKey(kRun);
    const bool written = set(settings, "OnTop", kRegDword, le32(1)) &&
                         set(run, "ZintaraPro", kRegSz, sz("/usr/games/zintara"));
    ::umask(before);
    EXPECT_TRUE(written);
    EXPECT_EQ(modeOf(config()), 0700u);
    EXPECT_EQ(modeOf(settingsFile().parent_path()), 0700u);
    EXPECT_EQ(modeOf(settingsFile()), 0600u);
    EXPECT_EQ(modeOf(autostartFile().parent_path()), 0700u);
    EXPECT_EQ(modeOf(autostartFile()), 0600u);
  }
  // Folders that exist keep their mode.
  fs::remove_all(config());
  // The config and autostart folders exist beforehand with 0755. Only the program's own folder
  // inside config is created by the store, and only that one is expected at 0700.
  fs::create_directories(config() / "autostart");
  ::chmod(config().c_str(), 0755);
  ::chmod((config() / "autostart").c_str(), 0755);
  EXPECT_TRUE(set(store.createKey(kSettings), "OnTop", kRegDword, le32(1)));
  EXPECT_TRUE(set(store.createKey(kRun), "ZintaraPro", kRegSz, sz("/usr/games/zintara")));
  EXPECT_EQ(modeOf(config()), 0755u);
  EXPECT_EQ(modeOf(config() / "autostart"), 0755u);
  EXPECT_EQ(modeOf(settingsFile().parent_path()), 0700u);
}

// Each case puts something in the settings file's place that must not be written over.
TEST_F(XdgStore, AFileThatCannotBeReadAsSettingsOpensNoKeyAndStaysAsItWas) {
  const std::string good = kTop + "\"Flies\"=dword:00000007\n";
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"bad syntax", [&] { writeText(settingsFile(), good + "Flies=7\n"); }},
      {"the Unicode export",
       [&] { writeText(settingsFile(), std::string("\xFF\xFEW\0i\0n\0", 8)); }},
      {"not UTF-8", [&] { writeText(settingsFile(), kTop + "\"A\"=\"\xE9t\xE9\"\n"); }},
      {"too long",
       [&] {
         // The text is longer than kMaxFileBytes by at least the length of `good` plus a newline.
         writeText(settingsFile(), good + std::string(XdgUserStore::kMaxFileBytes, ';') + "\n");
       }},
      {"a folder", [&] { fs::create_directories(settingsFile() / "inside"); }},
      {"a pipe",
       [&] {
         fs::create_directories(settingsFile().parent_path());
         ::mkfifo(settingsFile().c_str(), 0600);
       }},
      {"a dangling link",
       [&] {
         fs::create_directories(settingsFile().parent_path());
         // The link points at a file that never exists.
         fs::create_symlink(tmp.path() / "gone.reg", settingsFile());
       }},
      {"a link to itself",
       [&] {
         fs::create_directories(settingsFile().parent_path());
         fs::create_symlink(settingsFile(), settingsFile());
       }},
      {"a file in the folder's place", [&] { writeText(settingsFile().parent_path(), good); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty config folder, so only that case's object stands where the
    // settings file goes.
    fs::remove_all(config());
    c.make();
    // Comparing whole-tree snapshots catches any change: a rewritten file, a new temporary file or
    // a created folder.
    const auto before = snapshot(tmp.path());

    EXPECT_EQ(store.createKey(kSettings), 0u);
    EXPECT_EQ(snapshot(tmp.path()), before);
  }
}

TEST_F(XdgStore, AFileDamagedWhileTheKeyIsOpenIsNotWrittenOver) {
  const UserStore::Key key = store.createKey(kSettings);
  ASSERT_TRUE(set(key, "OnTop", kRegDword, le32(1)));
  // A DWORD with a single digit and one with no digits at all, both unlike the form the store
  // writes, so the file no longer parses.
  const std::string edited = kTop + "\"OnTop\"=dword:1\n\"Flies\"=dword:\n";
  writeText(settingsFile(), edited);

  // Once the file is damaged, queries report Failed rather than NotFound, and writes and deletes
  // are refused.
  EXPECT_EQ(store.queryValue(key, "OnTop", 4).status, Status::Failed);
  EXPECT_FALSE(set(key, "Startup", kRegDword, le32(1)));
  EXPECT_FALSE(store.deleteValue(key, "OnTop"));
  EXPECT_EQ(readText(settingsFile()), edited);
  EXPECT_TRUE(strays(settingsFile().parent_path(), "settings.reg").empty());
}

// The user keeps the file elsewhere (a folder of configuration files under version control)
// and links it in: writes go to that file, and the link stays.
TEST_F(XdgStore, ALinkedFileIsWrittenWhereItLeads) {
  const fs::path dotfiles = tmp.path() / "dotfiles";
  // Both files start with content, so the checks below can show they were edited in place rather
  // than created anew.
  writeText(dotfiles / "settings.reg", kTop + "\"Flies\"=dword:00000007\n");
  writeText(dotfiles / "zintara.desktop", "[Desktop Entry]\nExec=/old/zintara\n");
  fs::create_directories(settingsFile().parent_path());
  fs::create_directories(autostartFile().parent_path());
  // A relative link, resolved from its own folder: from config/zintara, ../../ leads to the
  // temporary root, where dotfiles lies.
  fs::create_symlink("../../dotfiles/settings.reg", settingsFile());
  fs::create_symlink(dotfiles / "zintara.desktop", autostartFile());

  const UserStore::Key key = store.createKey(kSettings);
  ASSERT_NE(key, 0u);
  EXPECT_EQ(store.queryValue(key, "Flies", 4).data, le32(7));
  EXPECT_TRUE(set(key, "OnTop", kRegDword, le32(1)));
  EXPECT_TRUE(set(store.createKey(kRun), "ZintaraPro", kRegSz, sz("/usr/games/zintara")));

  // The links themselves are unchanged, the relative one keeping its relative text.
  EXPECT_EQ(fs::read_symlink(settingsFile()), "../../dotfiles/settings.reg");
  EXPECT_EQ(fs::read_symlink(autostartFile()), dotfiles / "zintara.desktop");
  EXPECT_EQ(readText(dotfiles / "settings.reg"),
            kTop + "\"Flies\"=dword:00000007\n\"OnTop\"=dword:00000001\n\n");
  // The autostart target must now run the newly set program in place of /old/zintara.
  EXPECT_NE(readText(dotfiles / "zintara.desktop").find("\nExec=/usr/games/zintara\n"),
            std::string::npos);
  // The only other entry beside the link target is the desktop file, so no temporary was left next
  // to the file that was really written.
  EXPECT_EQ(strays(dotfiles, "settings.reg"), std::vector<std::string>{"zintara.desktop"});
}

TEST_F(XdgStore, TheRunKeyValueIsTheAutoStartEntry) {
  const UserStore::Key key = store.createKey(kRun);
  ASSERT_NE(key, 0u);
  // 260 bytes is far more than any path used here, so NotFound here can only mean there is no
  // entry.
  EXPECT_EQ(store.queryValue(key, "ZintaraPro", 260).status, Status::NotFound);

  // Contains a space and a non-ASCII letter, to check the quoting and the UTF-8 handling of the
  // Exec line.
  const std::string program = "/home/jürgen/my games/zintara";
  // The value name matches without regard to case.
  ASSERT_TRUE(set(key, "zintarapro", kRegSz, sz(program)));
  // TryExec takes the path as it is; Exec quotes it because of the space.
  EXPECT_EQ(readText(autostartFile()),
            "[Desktop Entry]\nType=Application\nName=Zintara\n"
            "Comment=House flies walking over the desktop\n"
            "TryExec=/home/jürgen/my games/zintara\n"
            "Exec=\"/home/jürgen/my games/zintara\"\nIcon=zintara\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  const UserStore::Value back = store.queryValue(key, "ZintaraPro", 260);
  EXPECT_EQ(back.status, Status::Ok);
  EXPECT_EQ(back.type, kRegSz);
  EXPECT_EQ(back.data, sz(program));
  // A capacity of exactly the path's length leaves no room for the terminator, so MoreData.
  EXPECT_EQ(store.queryValue(key, "ZintaraPro", program.size()).status, Status::MoreData);

  EXPECT_TRUE(store.deleteValue(key, "ZintaraPro"));
  EXPECT_FALSE(fs::exists(autostartFile()));
  EXPECT_FALSE(store.deleteValue(key, "ZintaraPro")) << "nothing left to delete";
  // Deleting removed the entry and left nothing else in the autostart folder.
  EXPECT_TRUE(strays(autostartFile().parent_path(), "").empty());
}

TEST_F(XdgStore, TheRunKeyTakesNothingButAPathForZintaraPro) {
  const UserStore::Key key = store.createKey(kRun);
  struct Case {
    const char* name;
    std::string value;
    std::uint32_t type;
    Bytes data;
  } cases[] = {
      {"another program's entry", "Other", kRegSz, sz("/usr/bin/other")},
      {"a number", "ZintaraPro", kRegDword, le32(1)},
      {"no terminating zero", "ZintaraPro", kRegSz, {'/', 'z'}},
      {"a zero inside", "ZintaraPro", kRegSz, {'/', 0, 'z', 0}},
      {"an empty path", "ZintaraPro", kRegSz, sz("")},
      {"a newline", "ZintaraPro", kRegSz, sz("/opt/a\nb/zintara")},
      {"not UTF-8", "ZintaraPro", kRegSz, sz("/opt/\xE9/zintara")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(set(key, c.value, c.type, c.data));
    EXPECT_FALSE(fs::exists(autostartFile()));
  }
  // Even after these refused writes, the other name has nothing to read or delete.
  EXPECT_EQ(store.queryValue(key, "Other", 260).status, Status::NotFound);
  EXPECT_FALSE(store.deleteValue(key, "Other"));
}

TEST_F(XdgStore, AnEntryTheUserWroteIsNotReadAsOursButTheProgramsSettingReplacesIt) {
  const std::string theirs = "[Desktop Entry]\nType=Application\nExec=zintara\nHidden=true\n";
  writeText(autostartFile(), theirs);
  const UserStore::Key key = store.createKey(kRun);
  // An entry the user wrote is not read as the program's own, so the query finds nothing.
  EXPECT_EQ(store.queryValue(key, "ZintaraPro", 260).status, Status::NotFound);
  // Setting the value replaces the user's whole file; it is not merged.
  EXPECT_TRUE(set(key, "ZintaraPro", kRegSz, sz("/usr/games/zintara")));
  EXPECT_EQ(store.queryValue(key, "ZintaraPro", 260).data, sz("/usr/games/zintara"));
  // The switch the desktop's tool set stays off.
  EXPECT_EQ(readText(autostartFile()), *autostartEntry("/usr/games/zintara", {true, false}));
}

// A process of its own: the write runs out of file size allowance half-way.
TEST_F(XdgStore, AWriteThatFailsHalfWayLeavesTheOldFileAndNoTemporary) {
  // Written before the fork, so the parent can compare against it after the child exits.
  const std::string old = kTop + "\"Flies\"=dword:00000007\n";
  writeText(settingsFile(), old);
  writeText(autostartFile(), "[Desktop Entry]\n");
  const auto child = [&] {
    // With SIGXFSZ ignored, going past the size limit makes the write call fail with an error
    // instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // 16 bytes is less than either new file needs, so both writes must fail partway through.
    const rlimit small{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool settings = set(store.createKey(kSettings), "OnTop", kRegDword, le32(1));
    const bool run = set(store.createKey(kRun), "ZintaraPro", kRegSz, sz("/usr/games/zintara"));
    // The child exits 0 only if both writes reported failure.
    return settings || run ? 1 : 0;
  };
  // std::_Exit ends the child without running destructors or atexit handlers, so the fixture's
  // objects are torn down only in the parent.
  EXPECT_EXIT(std::_Exit(child()), ::testing::ExitedWithCode(0), "");
  // The old contents of both files survive, and no partly written temporary is left beside either
  // one.
  EXPECT_EQ(readText(settingsFile()), old);
  EXPECT_EQ(readText(autostartFile()), "[Desktop Entry]\n");
  EXPECT_TRUE(strays(settingsFile().parent_path(), "settings.reg").empty());
  EXPECT_TRUE(strays(autostartFile().parent_path(), "zintara.desktop").empty());
}

// Permissions mean nothing to root, which the test machine may be: these cases run in a
// process of their own as an ordinary user that owns the files.
TEST_F(XdgStore, PermissionsTheUserSetAreHonoured) {
  const std::string old = kTop + "\"Flies\"=dword:00000007\n";
  struct Case {
    const char* name;
    mode_t file, folder;
    bool opens, writes;
  } cases[] = {
      {"unreadable", 0000, 0700, false, false},
      {"write-only", 0200, 0700, false, false},
      {"read-only", 0400, 0700, true, false},
      {"in a read-only folder", 0600, 0500, true, false},
      {"as it should be", 0600, 0700, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config());
    writeText(settingsFile(), old);
    const auto child = [&] {
      // As root, the child runs as the fixed id 65534; otherwise it keeps its own ids, so
      // permission bits are enforced either way.
      const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
      const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
      // Ownership goes to that user across the whole tree, so the mode bits set below are the ones
      // checked.
      bool ok = ::chown(tmp.path().c_str(), user, group) == 0;
      for (const auto& e : fs::recursive_directory_iterator(tmp.path())) {
        ok = ok && ::chown(e.path().c_str(), user, group) == 0;
      }
      ok = ok && ::chmod(settingsFile().c_str(), c.file) == 0 &&
           ::chmod(settingsFile().parent_path().c_str(), c.folder) == 0;
      // setgid comes before setuid, because once the user id is no longer root the group can no
      // longer be changed.
      if (::geteuid() == 0) ok = ok && ::setgid(group) == 0 && ::setuid(user) == 0;
      // Exit codes 2 to 5 name the failed step; only 0 passes ExitedWithCode(0).
      if (!ok) return 2;
      const UserStore::Key key = store.createKey(kSettings);
      if ((key != 0) != c.opens) return 3;
      if (set(key, "OnTop", kRegDword, le32(1)) != c.writes) return 4;
      // A read-only key must still return what the file holds.
      if (c.opens && store.queryValue(key, "Flies", 4).data != le32(7)) return 5;
      return 0;
    };
    // The exit code names the first expectation that failed.
    EXPECT_EXIT(std::_Exit(child()), ::testing::ExitedWithCode(0), "");
    ::chmod(settingsFile().parent_path().c_str(), 0700);
    // Only the fully writable case changes the file, adding the value after the old one with the
    // closing blank line.
    EXPECT_EQ(readText(settingsFile()), c.writes ? old + "\"OnTop\"=dword:00000001\n\n" : old);
    EXPECT_TRUE(strays(settingsFile().parent_path(), "settings.reg").empty());
  }
}

// Sets a variable for the test's length, or removes it (nullptr).
class ScopedEnv {
 public:
  // The previous value is copied before put() changes it, since getenv's pointer may not stay
  // valid after setenv or unsetenv.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    put(value);
  }
  // Restores the old value, or unsets the variable if it had none.
  ~ScopedEnv() { put(old_ ? old_->c_str() : nullptr); }
  // Copying is deleted so the restore runs only once.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void put(const char* value) {
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(XdgConfigHome, FollowsTheBaseDirectoryRules) {
  // getpwuid gives the home folder from the account database, which stays put when HOME is changed
  // below.
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  // Without a usable HOME the account's home folder stands in.
  const std::string accountConfig = std::string(account->pw_dir) + "/.config";
  struct Case {
    const char* xdg;   // nullptr: unset
    const char* home;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg"},
      {nullptr, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {"cfg", "/home/u", "/home/u/.config"},
      {"./cfg", "/home/u", "/home/u/.config"},
      {nullptr, "relative", accountConfig},
      {"cfg", nullptr, accountConfig},
      {"/cfg", nullptr, "/cfg"},
  };
  // Both variables start unset and get back their old values when the test ends.
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    xdg.put(c.xdg);
    home.put(c.home);
    EXPECT_EQ(configHome(), c.expected);
  }
}

}  // namespace
}  // namespace zin::linux
