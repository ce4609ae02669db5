// Where the Linux program's one copy per user and display is claimed: the display's spellings,
// the socket's path within sun_path, the user's private folder on real folders, and the lock.
#include "platform/linux/instance_place.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "temp_folder.h"

// The environment is declared here so that Sleeper's posix_spawnp can hand the test's own
// environment, and with it the PATH used to find "sleep", to the child it starts.
extern char** environ;

namespace zin::linux {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::TempFolder;
using test::writeText;

TEST(CanonicalDisplay, EverySpellingOfADisplayIsOneName) {
  const struct {
    const char* display;
    const char* name;
  } cases[] = {
      {":0", ":0"},
      {":0.0", ":0"},
      {":00", ":0"},
      {":0.00", ":0"},
      {"unix:0", ":0"},
      {"unix:0.0", ":0"},
      {"unix/:0", ":0"},
      {"unix/anything:0", ":0"},
      {":1", ":1"},
      {":10.0", ":10"},
      {":010", ":10"},
      // Another screen of the same server is where flies of another program go.
      {":0.1", ":0.1"},
      {":0.01", ":0.1"},
      // A host is another way to a server, perhaps another server: it stays.
      {"localhost:10.0", "localhost:10"},
      {"LocalHost:10", "localhost:10"},
      {"tcp/host.example:2", "host.example:2"},
      {"[::1]:3.0", "[::1]:3"},
      // What is not a display name is kept as it came.
      {"", ""},
      {"nonsense", "nonsense"},
      {":", ":"},
      {":x", ":x"},
      {":0.", ":0."},
      {":0.x", ":0.x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonicalDisplay(c.display), c.name) << c.display;
  }
}

// The short fallback name is "zintara-" followed by sixteen lowercase hex digits, ending in
// ".socket" or ".lock".
const std::regex kHashed(R"(zintara-[0-9a-f]{16}\.(socket|lock))");

// Only the last path component is matched against kHashed, so the folder part never affects the
// match.
std::string nameOf(const std::string& path) {
  return fs::path(path).filename().string();
}

// These cases show that the socket's name is "zintara-" plus the canonical display with ':' turned
// into '_'. The runtime folder is normalised: doubled slashes, "." and a trailing slash are
// removed, and "/" gives "/zintara-_0.socket".
TEST(InstancePlace, TheSocketLivesInTheRuntimeFolderWhenItsPathFits) {
  const struct {
    const char* runtime;
    const char* display;
    const char* socket;
  } cases[] = {
      {"/run/user/1000", ":0", "/run/user/1000/zintara-_0.socket"},
      {"/run/user/1000/", ":0", "/run/user/1000/zintara-_0.socket"},
      {"//run//user/./1000/", ":0", "/run/user/1000/zintara-_0.socket"},
      {"/run/user/1000", "localhost:10", "/run/user/1000/zintara-localhost_10.socket"},
      {"/run/user/1000", ":0.1", "/run/user/1000/zintara-_0.1.socket"},
      {"/", ":0", "/zintara-_0.socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime);
    // The uid passed here never shows up in the result, because the runtime folder is used.
    const InstancePlace place = instancePlace(c.runtime, "/tmp", c.display, 1000);
    EXPECT_EQ(place.socket, c.socket);
    EXPECT_EQ(place.folder, fs::path(c.socket).parent_path().string());
    // The lock's path is the socket's with the seven characters of ".socket" swapped for ".lock".
    // For example "/run/user/1000/zintara-_0.socket" becomes "/run/user/1000/zintara-_0.lock".
    EXPECT_EQ(place.lock, place.socket.substr(0, place.socket.size() - 7) + ".lock");
    EXPECT_FALSE(place.privateFolder);
  }
}

// With no runtime folder, the folder is the temporary folder plus "/zintara-" and the uid, with
// any trailing slash dropped. An empty temporary folder falls back to "/tmp", so uid 7 gives
// "/tmp/zintara-7".
TEST(InstancePlace, WithoutARuntimeFolderTheUsersOwnFolderUnderTheTemporaryOneHoldsIt) {
  const InstancePlace place = instancePlace("", "/var/tmp/", ":0", 1000);
  EXPECT_EQ(place.folder, "/var/tmp/zintara-1000");
  EXPECT_EQ(place.socket, "/var/tmp/zintara-1000/zintara-_0.socket");
  EXPECT_EQ(place.lock, "/var/tmp/zintara-1000/zintara-_0.lock");
  EXPECT_TRUE(place.privateFolder);
  EXPECT_EQ(instancePlace("", "", ":0", 7).folder, "/tmp/zintara-7");
}

TEST(InstancePlace, APathTooLongForASocketGetsAShortNameOfTheUsersOwn) {
  // The runtime folder's length at which the plain path is exactly sun_path's limit.
  const std::string name = "/zintara-_0.socket";
  // "/zintara-_0.socket" is 18 characters long. A runtime folder of "/" plus (kSocketPathMax - 19)
  // 'r's therefore makes the plain path exactly kSocketPathMax long, and one more 'r' pushes it
  // over.
  const std::string fits = "/" + std::string(kSocketPathMax - name.size() - 1, 'r');
  ASSERT_EQ((fits + name).size(), kSocketPathMax);
  EXPECT_EQ(instancePlace(fits, "/tmp", ":0", 1000).socket, fits + name);

  // Once the path is over the limit, the socket moves to the user's folder under the temporary
  // folder and both names take the hashed form.
  const std::string tooLong = fits + "r";
  const InstancePlace place = instancePlace(tooLong, "/tmp", ":0", 1000);
  EXPECT_EQ(place.folder, "/tmp/zintara-1000");
  EXPECT_TRUE(place.privateFolder);
  EXPECT_TRUE(std::regex_match(nameOf(place.socket), kHashed)) << place.socket;
  EXPECT_TRUE(std::regex_match(nameOf(place.lock), kHashed)) << place.lock;
  EXPECT_EQ(fs::path(place.lock).parent_path(), fs::path(place.socket).parent_path());

  // One name per runtime folder and display, whatever the folder's spelling.
  EXPECT_EQ(instancePlace(tooLong + "/", "/tmp", ":0", 1000).socket, place.socket);
  EXPECT_EQ(instancePlace(tooLong, "/tmp", canonicalDisplay(":0.0"), 1000).socket, place.socket);
  // Four different inputs must give four different sockets: another display, another runtime
  // folder, and no runtime folder at all. A collision between any two would shrink the set.
  const std::set<std::string> sockets = {
      place.socket,
      instancePlace(tooLong, "/tmp", ":1", 1000).socket,
      instancePlace(tooLong + "s", "/tmp", ":0", 1000).socket,
      instancePlace("", "/tmp", ":0", 1000).socket,
  };
  EXPECT_EQ(sockets.size(), 4u);
}

// The sweep covers runtime folder lengths 0 to 196 in steps of 7, where 0 means no runtime folder.
// It also covers temporary folder lengths 1 to 199 and a display with a 150-character host. The
// largest 32-bit uid makes "zintara-<uid>" as long as it can be.
TEST(InstancePlace, EverySocketPathFitsAndEveryLockLiesBesideItsSocket) {
  const std::string displays[] = {":0", "a-rather-long-host-name.example.org:12.3",
                                  std::string(150, 'h') + ":0"};
  for (std::size_t runtime = 0; runtime <= 200; runtime += 7) {
    for (std::size_t temp = 1; temp <= 200; temp += 11) {
      for (const std::string& display : displays) {
        // A temp of 1 gives just "/", the shortest temporary folder.
        const std::string runtimeFolder = runtime ? "/" + std::string(runtime, 'r') : "";
        const std::string tempFolder = "/" + std::string(temp - 1, 't');
        const InstancePlace place = instancePlace(runtimeFolder, tempFolder, display, 4294967295u);
        SCOPED_TRACE(place.socket);
        EXPECT_LE(place.socket.size(), kSocketPathMax);
        EXPECT_EQ(fs::path(place.socket).parent_path().string(), place.folder);
        EXPECT_EQ(fs::path(place.lock).parent_path().string(), place.folder);
        EXPECT_EQ(fs::path(place.lock).stem(), fs::path(place.socket).stem());
        // privateFolder must be true exactly when the chosen folder is not the runtime folder that
        // was given.
        EXPECT_EQ(place.privateFolder, place.folder != runtimeFolder);
      }
    }
  }
}

// usableRuntimeFolder returns "" for null, empty, relative, non-folder and missing paths. A
// symbolic link to a folder is accepted and returned as given, not resolved. temporaryFolder falls
// back to "/tmp" for null, empty or relative values.
TEST(RuntimeFolder, OnlyAnAbsolutePathToAFolderIsUsed) {
  TempFolder tmp;
  const fs::path folder = tmp.path() / "runtime";
  fs::create_directory(folder);
  writeText(tmp.path() / "file", "");
  fs::create_directory_symlink(folder, tmp.path() / "link");
  EXPECT_EQ(usableRuntimeFolder(nullptr), "");
  EXPECT_EQ(usableRuntimeFolder(""), "");
  EXPECT_EQ(usableRuntimeFolder("run/user/1000"), "");
  EXPECT_EQ(usableRuntimeFolder((tmp.path() / "file").c_str()), "");
  EXPECT_EQ(usableRuntimeFolder((tmp.path() / "missing").c_str()), "");
  EXPECT_EQ(usableRuntimeFolder(folder.c_str()), folder.string());
  EXPECT_EQ(usableRuntimeFolder((tmp.path() / "link").c_str()), (tmp.path() / "link").string());

  EXPECT_EQ(temporaryFolder(nullptr), "/tmp");
  EXPECT_EQ(temporaryFolder(""), "/tmp");
  EXPECT_EQ(temporaryFolder("tmp"), "/tmp");
  EXPECT_EQ(temporaryFolder("/var/tmp"), "/var/tmp");
}

// Sets the umask for the test's length.
class ScopedUmask {
 public:
  // umask returns the previous mask, which is kept so that the destructor can put it back.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// A mask as strict as 0777 would strip every bit from a plain mkdir. The folder still ends up
// 0700, so readyPrivateFolder must set the mode itself rather than trust the umask. An empty
// string means success.
TEST(PrivateFolder, AMissingFolderIsMadeUserOnlyWhateverTheUmask) {
  for (const mode_t mask : {0000, 0022, 0077, 0277, 0777}) {
    SCOPED_TRACE(mask);
    TempFolder tmp;
    const fs::path folder = tmp.path() / "zintara-1000";
    ScopedUmask umask(mask);
    EXPECT_EQ(readyPrivateFolder(folder.string(), ::geteuid()), "");
    // symlink_status is used so that a link to a folder would not pass as a folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(modeOf(folder), 0700u);
    // Found again, as it was left.
    EXPECT_EQ(readyPrivateFolder(folder.string(), ::geteuid()), "");
  }
}

// Each case must return its problem text and leave the tree byte for byte as it was: no chmod, no
// removal and no replacement. Passing me + 1 as the uid stands for another owner without needing
// chown, because the folder's owner is compared with the uid given.
TEST(PrivateFolder, OneThatIsNotTheUsersAloneIsRefusedAndLeftAsItIs) {
  const unsigned me = ::geteuid();
  const struct {
    const char* name;
    // The second path is a sibling that the link cases point at.
    std::function<void(const fs::path&, const fs::path&)> make;  // (folder, elsewhere)
    unsigned uid;
    const char* problem;
  } cases[] = {
      {"open to the group and others",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0755);
       },
       me, "its mode is 0755, not 0700"},
      {"open to the group",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0710);
       },
       me, "its mode is 0710, not 0700"},
      {"closed to its owner",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0500);
       },
       me, "its mode is 0500, not 0700"},
      {"another user's", [](const fs::path& f, const fs::path&) { fs::create_directory(f); },
       me + 1, "it belongs to another user"},
      {"a link to a folder of the user's own",
       [](const fs::path& f, const fs::path& elsewhere) {
         fs::create_directory(elsewhere);
         ::chmod(elsewhere.c_str(), 0700);
         fs::create_directory_symlink(elsewhere, f);
       },
       me, "it is a symbolic link"},
      {"a link to nowhere",
       [](const fs::path& f, const fs::path& elsewhere) { fs::create_symlink(elsewhere, f); }, me,
       "it is a symbolic link"},
      {"a file", [](const fs::path& f, const fs::path&) { writeText(f, "x"); }, me,
       "it is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    const fs::path folder = tmp.path() / "zintara-1000";
    c.make(folder, tmp.path() / "elsewhere");
    const auto before = test::snapshot(tmp.path());
    EXPECT_EQ(readyPrivateFolder(folder.string(), c.uid), c.problem);
    EXPECT_EQ(test::snapshot(tmp.path()), before);
  }
}

// Parent folders are not created. The error is "it cannot be made: " followed by the system's
// message.
TEST(PrivateFolder, OneThatCannotBeMadeSaysWhy) {
  TempFolder tmp;
  EXPECT_EQ(readyPrivateFolder((tmp.path() / "missing" / "zintara-1000").string(), ::geteuid()),
            "it cannot be made: No such file or directory");
}

// A process that holds what it inherited (a running program it started) until killed.
class Sleeper {
 public:
  // A child started while a lock is held inherits the parent's open descriptors. If the spawn
  // fails, pid_ stays -1 so the destructor neither kills nor waits.
  Sleeper() {
    char sleep[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  // The child is killed and reaped so it neither outlives the test nor stays a zombie.
  ~Sleeper() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Under umask 0 the lock file is still 0600, so its mode does not come from the umask. Held is not
// a failure: the loser holds nothing and reports no problem. After release either object can take
// the lock again.
TEST(InstanceLock, OneHolderAtATime) {
  TempFolder tmp;
  const std::string path = (tmp.path() / "zintara-_0.lock").string();
  ScopedUmask umask(0);
  InstanceLock first, second;
  EXPECT_EQ(first.take(path), InstanceLock::Result::Taken);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(second.take(path), InstanceLock::Result::Held);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(second.problem(), "");
  first.release();
  EXPECT_EQ(second.take(path), InstanceLock::Result::Taken);
  EXPECT_EQ(first.take(path), InstanceLock::Result::Held);
}

// The sleep is still running when next takes the lock, so nothing it inherited keeps the lock
// alive.
TEST(InstanceLock, ProgramsTheHolderStartsDoNotKeepIt) {
  TempFolder tmp;
  const std::string path = (tmp.path() / "zintara-_0.lock").string();
  InstanceLock holder, next;
  ASSERT_EQ(holder.take(path), InstanceLock::Result::Taken);
  Sleeper started;
  ASSERT_TRUE(started.started());
  holder.release();
  EXPECT_EQ(next.take(path), InstanceLock::Result::Taken);
}

// The child takes the lock and reports 'y' or 'n' over the pipe, then waits until it is killed.
// _Exit skips the test framework's exit handlers inside the forked child.
TEST(InstanceLock, ItGoesWithAHolderThatIsKilled) {
  TempFolder tmp;
  const std::string path = (tmp.path() / "zintara-_0.lock").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock lock;
    const char taken = lock.take(path) == InstanceLock::Result::Taken ? 'y' : 'n';
    // If the report cannot be written, the child exits at once. The parent's read then sees end of
    // file and the assertion fails.
    if (::write(ready[1], &taken, 1) != 1) std::_Exit(1);
    ::pause();
    std::_Exit(0);
  }
  ::close(ready[1]);
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(taken, 'y');
  InstanceLock lock;
  EXPECT_EQ(lock.take(path), InstanceLock::Result::Held);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Once the holder has been killed and reaped, the lock is free again even though its file is
  // still there, and the same object can now take it.
  EXPECT_EQ(lock.take(path), InstanceLock::Result::Taken);
}

// A link to a real file and a dangling link must both be refused without following them. The
// dangling link's target must not be created, and the real target's text must stay "keep".
TEST(InstanceLock, ALinkInItsPlaceIsNotFollowed) {
  TempFolder tmp;
  const fs::path target = tmp.path() / "target";
  writeText(target, "keep");
  const fs::path path = tmp.path() / "zintara-_0.lock";
  fs::create_symlink(target, path);
  fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "dangling.lock");
  InstanceLock lock;
  EXPECT_EQ(lock.take(path.string()), InstanceLock::Result::Failed);
  EXPECT_EQ(lock.problem(), "it is a symbolic link");
  EXPECT_EQ(lock.take((tmp.path() / "dangling.lock").string()), InstanceLock::Result::Failed);
  EXPECT_FALSE(fs::exists(tmp.path() / "nowhere"));
  EXPECT_EQ(test::readText(target), "keep");
}

TEST(InstanceLock, AFolderItCannotWriteInSaysWhy) {
  TempFolder tmp;
  InstanceLock lock;
  EXPECT_EQ(lock.take((tmp.path() / "missing" / "zintara-_0.lock").string()),
            InstanceLock::Result::Failed);
  // Unlike readyPrivateFolder, the problem here is the bare system message with no prefix.
  EXPECT_EQ(lock.problem(), "No such file or directory");
}

}  // namespace
}  // namespace zin::linux
