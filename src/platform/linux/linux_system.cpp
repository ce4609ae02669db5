// The Linux back-end's screen, input, clock, process and shell: the primary screen in
// physical pixels with its corner at (0, 0), the pointer, the monotonic clock, the program's
// own path and command line, the embedded resources, the tray record and web links.
#include <time.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QResource>
#include <QScreen>
#include <QUrl>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/linux/linux_platform.h"
#include "platform/linux/tray.h"

namespace zin::x11 {

double LinuxPlatform::pixelRatio() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}

QPoint LinuxPlatform::primaryOrigin() const {
  if (origin_) return *origin_;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QPoint p = screen->geometry().topLeft();
  const double ratio = screen->devicePixelRatio();
  origin_ = QPoint(static_cast<int>(std::lround(p.x() * ratio)),
                   static_cast<int>(std::lround(p.y() * ratio)));
  return *origin_;
}

QPixmap LinuxPlatform::picture(const char* path) const {
  QPixmap pixmap;
  pixmap.load(QString::fromLatin1(path));
  return pixmap;
}

QIcon LinuxPlatform::icon(std::uintptr_t handle) const {
  return QIcon(handle == kSmallIcon ? QStringLiteral(":/icons/settings16.ico")
                                    : QStringLiteral(":/icons/zintara.ico"));
}

int LinuxPlatform::screenWidth() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? static_cast<int>(std::lround(screen->geometry().width() * pixelRatio())) : 0;
}

int LinuxPlatform::screenHeight() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? static_cast<int>(std::lround(screen->geometry().height() * pixelRatio())) : 0;
}

ui::Rect LinuxPlatform::workArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QRect area = screen->availableGeometry().translated(-screen->geometry().topLeft());
  const double ratio = pixelRatio();
  const auto scale = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
  return {scale(area.left()), scale(area.top()), scale(area.left() + area.width()),
          scale(area.top() + area.height())};
}

ScreenPoint LinuxPlatform::cursorPos() {
  xcb_query_pointer_reply_t* reply =
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, flies_->root()), nullptr);
  ScreenPoint p;
  if (reply) {
    const QPoint origin = primaryOrigin();
    p = {reply->root_x - origin.x(), reply->root_y - origin.y()};
    free(reply);
  }
  return p;
}

std::uint32_t LinuxPlatform::tickCount() {
  return static_cast<std::uint32_t>(nowNs() / 1'000'000);
}

std::uint64_t LinuxPlatform::performanceCounter() {
  return static_cast<std::uint64_t>(nowNs());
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

std::optional<std::span<const std::uint8_t>> LinuxPlatform::findResource(const std::string& name) {
  // Where a resource lies in the program never changes: finding it once is enough (its
  // bytes are still read and decoded at every draw).
  if (auto it = resources_.find(name); it != resources_.end()) return it->second;
  auto found = lookUpResource(name);
  resources_.emplace(name, found);
  return found;
}

std::optional<std::span<const std::uint8_t>> LinuxPlatform::lookUpResource(
    const std::string& name) {
  // Only plain names: a sprite's name never leaves its folder.
  if (name.empty() || name.find_first_of("/.\\") != std::string::npos) return std::nullopt;
  const QResource resource(QStringLiteral(":/sprites/") + QString::fromStdString(name) +
                           QStringLiteral(".png"));
  if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) {
    return std::nullopt;
  }
  return std::span<const std::uint8_t>(resource.data(), static_cast<std::size_t>(resource.size()));
}

void LinuxPlatform::notifyIcon(ui::TrayAction action, const ui::TrayIconData& data) {
  tray_->apply(action, data, icon(data.icon));
}

void LinuxPlatform::shellExecute(const std::string&, const std::string& file, int) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(file)));
}

}  // namespace zin::x11
