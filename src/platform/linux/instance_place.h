// Where the one program of a user and display is claimed and reached: the display's one name
// whatever its spelling; the folder, the socket and the lock beside it, within the length a
// socket's name may have; the checks a folder of the user's own passes before it is used; and
// the lock itself, held for the program's life.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zin::linux {

// The display as one name per X server and screen: ":0", ":0.0", ":00", "unix:0" and
// "unix/:0" are ":0". A host name is kept (in lower case), and so is a screen other than 0:
// the program puts its flies on the screen it was started for. A name of no display form is
// kept as it is.
std::string canonicalDisplay(std::string_view display);

// A socket's path must fit sun_path: 108 bytes, the terminator among them.
inline constexpr std::size_t kSocketPathMax = 107;

struct InstancePlace {
  std::string folder;  // holds the socket and its lock
  std::string socket;
  std::string lock;
  // The folder is the program's own under the temporary folder: it must be readied (made, or
  // found to be the user's alone) before anything goes in it.
  bool privateFolder = false;
};

// `runtime`: the runtime folder (usableRuntimeFolder), empty when there is none; `temp`: the
// temporary folder (temporaryFolder); `display`: canonical. The socket goes in the runtime
// folder when its path fits; otherwise, or without one, in `<temp>/zintara-<uid>`, under a
// name made from the runtime folder and the display when the plain one does not fit.
InstancePlace instancePlace(std::string_view runtime, std::string_view temp,
                            std::string_view display, unsigned uid);

// $XDG_RUNTIME_DIR (`value`, null when unset) when it is an absolute path to a folder; else "".
std::string usableRuntimeFolder(const char* value);
// $TMPDIR (`value`) when it is an absolute path; else "/tmp".
std::string temporaryFolder(const char* value);

// Readies `folder` as the user's private folder: made with mode 0700 when it does not exist;
// one that exists must be a real folder (not a link), owned by `uid`, with mode 0700. Returns
// what is wrong with it, "" when it may be used.
std::string readyPrivateFolder(const std::string& folder, unsigned uid);

// An exclusive lock on a file, taken without waiting. Not inherited by programs this one
// starts; it goes with the process however that ends.
class InstanceLock {
 public:
  enum class Result { Taken, Held, Failed };

  InstanceLock() = default;
  ~InstanceLock() { release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Opens (or makes, user-only) the file at `path`, never through a link, and tries once.
  Result take(const std::string& path);
  void release();
  bool held() const { return fd_ >= 0; }
  // Why the last take failed.
  const std::string& problem() const { return problem_; }

 private:
  int fd_ = -1;
  std::string problem_;
};

}  // namespace zin::linux
