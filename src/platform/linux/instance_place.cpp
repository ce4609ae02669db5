/*
 * Works out where an instance for a given X display keeps its socket and lock file, and takes that
 * lock. instancePlace puts both in the runtime folder when the socket path fits kSocketPathMax.
 * Otherwise it uses a per-user folder under the temporary folder, with a hashed name when the
 * plain one is too long. readyPrivateFolder makes or checks such a folder: owned by the user, mode
 * 0700, not a link. InstanceLock holds an exclusive, non-blocking flock on the lock file until
 * released.
 */
#include "platform/linux/instance_place.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace zin::linux {
namespace {

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps a last digit, so "00" becomes "0" rather than empty.
std::string_view withoutLeadingZeros(std::string_view number) {
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  return number;
}

// A display name as part of a file name.
std::string fileKey(std::string_view display) {
  std::string key(display);
  for (char& c : key) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-';
    // Any other character, slash and colon included, becomes an underscore: ":0" gives "_0".
    if (!kept) c = '_';
  }
  return key;
}

// A folder's path written one way: no doubled or trailing separators, no "." steps.
std::string plainFolder(std::string_view folder) {
  std::string plain = std::filesystem::path(folder).lexically_normal().string();
  while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
  return plain;
}

std::string join(const std::string& folder, const std::string& name) {
  // The root folder must not yield a doubled slash: "/" and "a" give "/a".
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// FNV-1a: names that only need to differ, not to be secret.
std::string hashName(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  char hex[17];
  // Always 16 lowercase hex digits, zero-padded, so every hashed name has the same length.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

std::string errorText(int error) {
  return std::strerror(error);
}

}  // namespace

std::string canonicalDisplay(std::string_view display) {
  // The last colon splits host from number, so a host holding colons of its own keeps them.
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::string(display);
  std::string_view host = display.substr(0, colon);
  const std::string_view rest = display.substr(colon + 1);
  std::string_view protocol;
  if (const auto slash = host.find('/'); slash != std::string_view::npos) {
    protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
  }
  const auto dot = rest.find('.');
  const std::string_view number = rest.substr(0, dot);
  // A missing screen counts as 0, so ":1" and ":1.0" come out alike.
  const std::string_view screen = dot == std::string_view::npos ? "0" : rest.substr(dot + 1);
  // Anything whose number or screen is not all digits, such as "host:abc", is returned as given.
  if (!allDigits(number) || !allDigits(screen)) return std::string(display);

  // For example, "unix/:01.0" has protocol "unix" and an empty host, and gives ":1"; "Host:2.1"
  // gives "host:2.1".
  std::string name;
  // Without a host, with the host "unix" or over the protocol "unix", the connection is the
  // local socket of the display's number.
  if (!host.empty() && host != "unix" && protocol != "unix") {
    name = host;
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
  }
  name += ':';
  name += withoutLeadingZeros(number);
  if (withoutLeadingZeros(screen) != "0") {
    name += '.';
    name += withoutLeadingZeros(screen);
  }
  return name;
}

InstancePlace instancePlace(std::string_view runtime, std::string_view temp,
                            std::string_view display, unsigned uid) {
  const std::string plain = "zintara-" + fileKey(display);
  std::string runtimeFolder;
  if (!runtime.empty()) {
    runtimeFolder = plainFolder(runtime);
    const std::string socket = join(runtimeFolder, plain + ".socket");
    // Only the socket path is measured: ".lock" is shorter than ".socket", so the lock path fits
    // whenever the socket's does.
    if (socket.size() <= kSocketPathMax) {
      return {runtimeFolder, socket, join(runtimeFolder, plain + ".lock"), false};
    }
  }
  const std::string own = "zintara-" + std::to_string(uid);
  // The hash covers the runtime folder and the display, so displays that fileKey makes equal, such
  // as ":0" and "_0", still feed different text to the hash.
  const std::string hashed = "zintara-" + hashName(runtimeFolder + '\n' + std::string(display));
  std::string base = temp.empty() ? "/tmp" : plainFolder(temp);
  // A temporary folder whose path leaves no room for even the short name: /tmp has room.
  if (join(join(base, own), hashed + ".socket").size() > kSocketPathMax) base = "/tmp";
  const std::string folder = join(base, own);
  // The runtime folder is part of the name, as it is of the path it would have had.
  std::string name = runtimeFolder.empty() ? plain : hashed;
  // A plain name too long for the limit falls back to the hashed one, whose length is fixed.
  if (join(folder, name + ".socket").size() > kSocketPathMax) name = hashed;
  return {folder, join(folder, name + ".socket"), join(folder, name + ".lock"), true};
}

std::string usableRuntimeFolder(const char* value) {
  // Only an absolute path to an existing folder counts; stat follows links, so a link to a folder
  // also passes.
  if (value == nullptr || value[0] != '/') return "";
  struct stat st {};
  return ::stat(value, &st) == 0 && S_ISDIR(st.st_mode) ? value : "";
}

std::string temporaryFolder(const char* value) {
  // An unset or relative value falls back to /tmp.
  return value != nullptr && value[0] == '/' ? value : "/tmp";
}

std::string readyPrivateFolder(const std::string& folder, unsigned uid) {
  struct stat st {};
  bool made = false;
  // lstat sees a symbolic link itself, not its target, so the link check below can refuse it.
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return "it cannot be examined: " + errorText(errno);
    if (::mkdir(folder.c_str(), 0700) == 0) {
      made = true;
    } else if (errno != EEXIST) {  // another start may have made it a moment ago
      return "it cannot be made: " + errorText(errno);
    }
    // Examined again after making it or after another start did, so the checks below see what is
    // there now.
    if (::lstat(folder.c_str(), &st) != 0) return "it cannot be examined: " + errorText(errno);
  }
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != uid) return "it belongs to another user";
  // The umask may have taken from a folder made just now what it needs.
  if (made && (st.st_mode & 0777) != 0700) {
    if (::chmod(folder.c_str(), 0700) != 0) return "its mode cannot be set: " + errorText(errno);
    // Records the mode just set, so the check below passes without another lstat.
    st.st_mode = (st.st_mode & ~07777) | 0700;
  }
  if ((st.st_mode & 0777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("its mode is ") + mode + ", not 0700";
  }
  return "";
}

InstanceLock::Result InstanceLock::take(const std::string& path) {
  // Drops any lock this object already holds, so one object never keeps two descriptors.
  release();
  problem_.clear();
  // O_NOFOLLOW makes open fail with ELOOP when the final component is a symbolic link; O_CREAT
  // makes a missing file with mode 0600.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    problem_ = errno == ELOOP ? "it is a symbolic link" : errorText(errno);
    return Result::Failed;
  }
  // With LOCK_NB, a lock held elsewhere fails at once with EWOULDBLOCK, reported as Held instead
  // of waited for.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Result::Held;
    problem_ = errorText(error);
    return Result::Failed;
  }
  // The descriptor stays open for as long as the lock is held; closing it in release drops the
  // flock.
  fd_ = fd;
  return Result::Taken;
}

void InstanceLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace zin::linux
