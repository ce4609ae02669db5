#include "platform/linux/xdg_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/desktop_entry.h"
#include "core/reg_file.h"
#include "core/settings.h"

namespace zin::linux {

namespace {

bool absolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What a file holds; Unusable covers everything that is there but must not be replaced
// unread: no permission, a folder or a device in its place, a dangling link, too long.
struct FileText {
  enum class State { Read, Missing, Unusable } state;
  std::string text;  // Read: the file's text; Unusable: why
};

FileText readFile(const std::string& path) {
  // Non-blocking, so that a pipe in the file's place cannot hang the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    struct stat st;
    const bool missing = error == ENOENT && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    if (missing) return {FileText::State::Missing, {}};
    if (error == EACCES) return {FileText::State::Unusable, "no permission to read it"};
    if (error == ENOENT) return {FileText::State::Unusable, "a link to nothing"};
    return {FileText::State::Unusable, std::strerror(error)};
  }
  FileText file{FileText::State::Unusable, "it cannot be read"};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    file.text = "not a file";
  } else if (static_cast<std::size_t>(st.st_size) > XdgUserStore::kMaxFileBytes) {
    file.text = "longer than 1 MiB";
  } else {
    std::string text;
    char buffer[16384];
    while (text.size() <= XdgUserStore::kMaxFileBytes) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        file.text = std::strerror(errno);
        break;
      }
      if (n == 0) {
        file = {FileText::State::Read, std::move(text)};
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    if (file.state != FileText::State::Read && text.size() > XdgUserStore::kMaxFileBytes) {
      file.text = "longer than 1 MiB";
    }
  }
  ::close(fd);
  return file;
}

// A missing folder is made user-only whatever the umask; an existing one keeps its mode.
bool ensureFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return ::chmod(path.c_str(), 0700) == 0;
  struct stat st;
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool syncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems cannot sync a folder; the rename is then as durable as they make it.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Where a write to `path` must land: the file itself, or what its symbolic link points at,
// so that a link into the user's own folder of configuration files stays a link. Empty when
// nothing may be written there: a dangling link, a read-only file, anything but a file.
std::optional<std::string> writeTarget(const std::string& path) {
  struct stat st;
  std::string target = path;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return target;
    return std::nullopt;
  }
  if (S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    target = resolved;
    std::free(resolved);
    if (::stat(target.c_str(), &st) != 0) return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0) return std::nullopt;
  return target;
}

// Temporary file beside the target, written and synced, then renamed over it: a crash at any
// point leaves either the old file or the new one, never a mix.
bool replaceFile(const std::string& path, std::string_view text) {
  const std::optional<std::string> target = writeTarget(path);
  if (!target) return false;
  const std::string folder = parentOf(*target);
  std::string temp = folder + "/." + target->substr(target->rfind('/') + 1) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target->c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  return syncFolder(folder);
}

std::optional<std::vector<RegFileValue>> parseSettings(const FileText& file) {
  if (file.state == FileText::State::Missing) return std::vector<RegFileValue>{};
  if (file.state == FileText::State::Unusable) return std::nullopt;
  RegFileParse parsed = parseRegFile(file.text, kSettingsKey);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed.values);
}

auto findValue(std::vector<RegFileValue>& values, const std::string& name) {
  const std::string folded = foldCase(name);
  return std::find_if(values.begin(), values.end(),
                      [&](const RegFileValue& v) { return foldCase(v.name) == folded; });
}

}  // namespace

std::string configHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (absolute(xdg)) return xdg;
  const char* home = std::getenv("HOME");
  if (absolute(home)) return std::string(home) + "/.config";
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && absolute(user->pw_dir)) {
    return std::string(user->pw_dir) + "/.config";
  }
  return {};
}

XdgUserStore::XdgUserStore(std::string configHome)
    : configHome_(std::move(configHome)),
      settingsFile_(configHome_ + "/zintara/settings.reg"),
      autostartFile_(configHome_ + "/autostart/zintara.desktop") {}

std::string XdgUserStore::settingsProblem() const {
  const FileText file = readFile(settingsFile_);
  if (file.state == FileText::State::Missing) return {};
  if (file.state == FileText::State::Unusable) return file.text;
  return parseRegFile(file.text, kSettingsKey).error;
}

UserStore::Key XdgUserStore::createKey(const std::string& path) {
  if (!absolute(configHome_.c_str())) return 0;
  Kind kind;
  if (foldCase(path) == foldCase(kSettingsKey)) {
    // A file that cannot be read as settings must not be written over unread.
    if (!parseSettings(readFile(settingsFile_))) return 0;
    kind = Kind::Settings;
  } else if (foldCase(path) == foldCase(kRunKey)) {
    kind = Kind::Run;
  } else {
    return 0;
  }
  const Key key = nextKey_++;
  open_[key] = kind;
  return key;
}

void XdgUserStore::closeKey(Key key) {
  open_.erase(key);
}

const XdgUserStore::Kind* XdgUserStore::kindOf(Key key) const {
  const auto it = open_.find(key);
  return it == open_.end() ? nullptr : &it->second;
}

UserStore::Value XdgUserStore::queryValue(Key key, const std::string& name, std::size_t capacity) {
  const Kind* kind = kindOf(key);
  if (kind == nullptr) return {Status::Failed, kRegNone, {}};
  return *kind == Kind::Settings ? querySettings(name, capacity) : queryRun(name, capacity);
}

bool XdgUserStore::setValue(Key key, const std::string& name, std::uint32_t type,
                            std::span<const std::uint8_t> data) {
  const Kind* kind = kindOf(key);
  if (kind == nullptr) return false;
  return *kind == Kind::Settings ? setSetting(name, type, data) : setRun(name, type, data);
}

bool XdgUserStore::deleteValue(Key key, const std::string& name) {
  const Kind* kind = kindOf(key);
  if (kind == nullptr) return false;
  if (*kind == Kind::Settings) return deleteSetting(name);
  if (foldCase(name) != foldCase(kRunValue)) return false;
  if (::unlink(autostartFile_.c_str()) != 0) return false;
  return syncFolder(parentOf(autostartFile_));
}

// Every call reads the file afresh, so that what another instance wrote in between is kept
// and a file damaged in between is noticed before it could be written over.
UserStore::Value XdgUserStore::querySettings(const std::string& name, std::size_t capacity) const {
  std::optional<std::vector<RegFileValue>> values = parseSettings(readFile(settingsFile_));
  if (!values) return {Status::Failed, kRegNone, {}};
  const auto found = findValue(*values, name);
  if (found == values->end()) return {Status::NotFound, kRegNone, {}};
  if (found->data.size() > capacity) return {Status::MoreData, found->type, {}};
  return {Status::Ok, found->type, std::move(found->data)};
}

UserStore::Value XdgUserStore::queryRun(const std::string& name, std::size_t capacity) const {
  if (foldCase(name) != foldCase(kRunValue)) return {Status::NotFound, kRegNone, {}};
  const FileText file = readFile(autostartFile_);
  const std::optional<std::string> program =
      file.state == FileText::State::Read ? autostartProgram(file.text) : std::nullopt;
  if (!program) return {Status::NotFound, kRegNone, {}};
  std::vector<std::uint8_t> data(program->begin(), program->end());
  data.push_back(0);
  if (data.size() > capacity) return {Status::MoreData, kRegSz, {}};
  return {Status::Ok, kRegSz, std::move(data)};
}

bool XdgUserStore::setSetting(const std::string& name, std::uint32_t type,
                              std::span<const std::uint8_t> data) {
  if (!regFileNameFits(name)) return false;
  std::optional<std::vector<RegFileValue>> values = parseSettings(readFile(settingsFile_));
  if (!values) return false;
  // A value written again keeps its place and the spelling of its first writer.
  if (const auto found = findValue(*values, name); found != values->end()) {
    found->type = type;
    found->data.assign(data.begin(), data.end());
  } else {
    values->push_back({name, type, {data.begin(), data.end()}});
  }
  const std::string text = formatRegFile(kSettingsKey, *values);
  if (text.size() > kMaxFileBytes) return false;
  return ensureFolder(configHome_) && ensureFolder(parentOf(settingsFile_)) &&
         replaceFile(settingsFile_, text);
}

bool XdgUserStore::deleteSetting(const std::string& name) {
  std::optional<std::vector<RegFileValue>> values = parseSettings(readFile(settingsFile_));
  if (!values) return false;
  const auto found = findValue(*values, name);
  if (found == values->end()) return false;
  values->erase(found);
  return replaceFile(settingsFile_, formatRegFile(kSettingsKey, *values));
}

bool XdgUserStore::setRun(const std::string& name, std::uint32_t type,
                          std::span<const std::uint8_t> data) {
  // The entry holds one program path: a string with its terminating zero and no other.
  if (foldCase(name) != foldCase(kRunValue) || type != kRegSz || data.empty() || data.back() != 0 ||
      std::find(data.begin(), data.end() - 1, 0) != data.end() - 1) {
    return false;
  }
  // The switch a startup-applications tool set stays: the user turned the entry off there.
  const FileText existing = readFile(autostartFile_);
  const AutostartSwitches switches = existing.state == FileText::State::Read
                                         ? autostartSwitches(existing.text)
                                         : AutostartSwitches{};
  const std::optional<std::string> entry = autostartEntry(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1), switches);
  if (!entry) return false;
  return ensureFolder(configHome_) && ensureFolder(parentOf(autostartFile_)) &&
         replaceFile(autostartFile_, *entry);
}

}  // namespace zin::linux
