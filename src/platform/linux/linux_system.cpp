// The pointer, the clock, the process, resources and the shell: the program's own path and
// command line, the embedded resources, the tray record and web links.
#include <unistd.h>

#include <QDesktopServices>
#include <QResource>
#include <QUrl>
#include <fstream>
#include <iterator>

#include "platform/linux/linux_platform.h"
#include "platform/linux/tray.h"
#include "platform/linux/xcb_util.h"

namespace zin::linux {

QIcon LinuxPlatform::icon(std::uintptr_t handle) const {
  return QIcon(handle == kSmallIcon ? QStringLiteral(":/icons/settings16.ico")
                                    : QStringLiteral(":/icons/zintara.ico"));
}

ScreenPoint LinuxPlatform::cursorPos() {
  const Reply<xcb_query_pointer_reply_t> reply{xcb_query_pointer_reply(
      connection_, xcb_query_pointer(connection_, flies_->root()), nullptr)};
  return reply ? screens_.fromRoot(reply->root_x, reply->root_y) : ScreenPoint{};
}

std::string LinuxPlatform::lastErrorText() {
  // Windows' words for "no error", where no request has failed.
  return lastX11Error().empty() ? "The operation completed successfully" : lastX11Error();
}

std::uint32_t LinuxPlatform::tickCount() {
  return static_cast<std::uint32_t>(monotonicNs() / 1'000'000);
}

std::uint64_t LinuxPlatform::performanceCounter() {
  return static_cast<std::uint64_t>(monotonicNs());
}

std::string LinuxPlatform::modulePath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("zintara");
}

std::string LinuxPlatform::commandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string line;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    const std::string arg = raw.substr(start, end - start);
    if (!line.empty()) line += ' ';
    line += arg.find_first_of(" \t") == std::string::npos ? arg : '"' + arg + '"';
    start = end + 1;
  }
  return line;
}

namespace {

std::optional<std::span<const std::uint8_t>> lookUpResource(const std::string& name) {
  // Only plain names: a sprite's name never leaves its folder.
  if (name.empty() || name.find_first_of("/.\\") != std::string::npos) return std::nullopt;
  const QResource resource(QStringLiteral(":/sprites/") + QString::fromStdString(name) +
                           QStringLiteral(".png"));
  if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) {
    return std::nullopt;
  }
  return std::span<const std::uint8_t>(resource.data(), static_cast<std::size_t>(resource.size()));
}

}  // namespace

std::optional<std::span<const std::uint8_t>> LinuxPlatform::findResource(const std::string& name) {
  // Where a resource lies in the program never changes: finding it once is enough (its
  // bytes are still read and decoded at every draw).
  if (auto it = resources_.find(name); it != resources_.end()) return it->second;
  auto found = lookUpResource(name);
  resources_.emplace(name, found);
  return found;
}

void LinuxPlatform::notifyIcon(ui::TrayAction action, const ui::TrayIconData& data) {
  tray_->apply(action, data, icon(data.icon));
}

void LinuxPlatform::shellExecute(const std::string&, const std::string& file, int) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(file)));
}

}  // namespace zin::linux
