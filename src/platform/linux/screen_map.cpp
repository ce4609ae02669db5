/*
 * Converts points and rectangles between the seam's coordinates, X root coordinates and Qt's
 * per-screen device-independent ones. Seam and root differ only by the primary screen's top-left,
 * which is cached in `origin_` and dropped whenever a screen is added, removed, moved or resized,
 * or the primary changes. Root and Qt coordinates share each screen's top-left and differ inside
 * it by the screen's device pixel ratio, so every conversion first finds the screen that holds the
 * point, falling back to the primary screen.
 */
#include "platform/linux/screen_map.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace zin::linux {
namespace {

int rounded(double v) {
  return static_cast<int>(std::lround(v));
}

double ratioOf(const QScreen* screen) {
  // With no screen to ask, the ratio is 1, so the conversion leaves the point unscaled.
  return screen ? screen->devicePixelRatio() : 1.0;
}

// A screen's rectangle in physical pixels (root coordinates).
QRect nativeGeometry(const QScreen* screen) {
  const QRect g = screen->geometry();
  const double ratio = ratioOf(screen);
  // Only the size is scaled; the top-left stays where Qt puts it. A screen at (1920, 0) that Qt
  // sizes 1280 x 720 at ratio 1.5 covers root (1920, 0) to (3840, 1080).
  return {g.topLeft(), QSize(rounded(g.width() * ratio), rounded(g.height() * ratio))};
}

// A point of Qt's within `screen` in root coordinates.
QPoint qtToNative(const QPoint& p, const QScreen* screen) {
  if (!screen) return p;
  const QPoint corner = screen->geometry().topLeft();
  const double ratio = ratioOf(screen);
  // The offset from the screen's corner is scaled, not the point itself: corner (1920, 0), ratio
  // 2, Qt point (2020, 50) gives root (2120, 100).
  return corner +
         QPoint(rounded((p.x() - corner.x()) * ratio), rounded((p.y() - corner.y()) * ratio));
}

const QScreen* screenAtNative(const QPoint& p) {
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (nativeGeometry(screen).contains(p)) return screen;
  }
  // A point outside every screen is taken as on the primary, which can be null when Qt has no
  // screen.
  return QGuiApplication::primaryScreen();
}

const QScreen* screenAtQt(const QPoint& p) {
  if (const QScreen* screen = QGuiApplication::screenAt(p)) return screen;
  return QGuiApplication::primaryScreen();
}

}  // namespace

ScreenMap::ScreenMap() {
  // `watcher_` is the context object of every connection, so they all end when this map is
  // destroyed.
  const auto forget = [this] { origin_.reset(); };
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, &watcher_, forget);
  QObject::connect(qApp, &QGuiApplication::screenRemoved, &watcher_, forget);
  // A newly added screen resets the cache and is watched for its own geometry changes from then
  // on.
  const auto watch = [this, forget](QScreen* screen) {
    forget();
    QObject::connect(screen, &QScreen::geometryChanged, &watcher_, forget);
  };
  QObject::connect(qApp, &QGuiApplication::screenAdded, &watcher_, watch);
  for (QScreen* screen : QGuiApplication::screens()) {
    QObject::connect(screen, &QScreen::geometryChanged, &watcher_, forget);
  }
}

ScreenMap::~ScreenMap() = default;

QPoint ScreenMap::primaryOrigin() const {
  if (!origin_) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // With no primary screen the origin is (0, 0), and seam and root coordinates coincide.
    origin_ = primary ? primary->geometry().topLeft() : QPoint();
  }
  return *origin_;
}

QPoint ScreenMap::toRoot(int x, int y) const {
  // With the primary at root (1920, 0), seam (10, 20) is root (1930, 20).
  return QPoint(x, y) + primaryOrigin();
}

ui::Rect ScreenMap::toRoot(const ui::Rect& r) const {
  const QPoint o = primaryOrigin();
  return {r.left + o.x(), r.top + o.y(), r.right + o.x(), r.bottom + o.y()};
}

ScreenPoint ScreenMap::fromRoot(int x, int y) const {
  const QPoint o = primaryOrigin();
  return {x - o.x(), y - o.y()};
}

QPoint ScreenMap::toQt(int x, int y) const {
  const QPoint native = toRoot(x, y);
  const QScreen* screen = screenAtNative(native);
  if (!screen) return native;
  const QPoint corner = screen->geometry().topLeft();
  const double ratio = ratioOf(screen);
  // The inverse of `qtToNative`: root (2120, 100) on a screen with corner (1920, 0) and ratio 2
  // gives Qt (2020, 50).
  return corner + QPoint(rounded((native.x() - corner.x()) / ratio),
                         rounded((native.y() - corner.y()) / ratio));
}

ScreenPoint ScreenMap::fromQt(const QPoint& p) const {
  const QPoint native = qtToNative(p, screenAtQt(p));
  return fromRoot(native.x(), native.y());
}

ui::Rect ScreenMap::fromQt(const QRect& r) const {
  const QScreen* screen = screenAtQt(r.topLeft());
  const QPoint native = qtToNative(r.topLeft(), screen);
  const double ratio = ratioOf(screen);
  const ScreenPoint p = fromRoot(native.x(), native.y());
  // The whole size scales by the ratio of the top-left's screen, even when the window reaches onto
  // another screen.
  return {p.x, p.y, p.x + rounded(r.width() * ratio), p.y + rounded(r.height() * ratio)};
}

double ScreenMap::scaleAt(int x, int y) const {
  return ratioOf(screenAtNative(toRoot(x, y)));
}

int ScreenMap::primaryWidth() const {
  const QScreen* primary = QGuiApplication::primaryScreen();
  // Zero when Qt has no primary screen.
  return primary ? nativeGeometry(primary).width() : 0;
}

int ScreenMap::primaryHeight() const {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? nativeGeometry(primary).height() : 0;
}

ui::Rect ScreenMap::workArea() const {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return {};
  // `availableGeometry` is in Qt units, so it converts like a window rectangle on the primary
  // screen.
  const QRect area = primary->availableGeometry();
  const double ratio = ratioOf(primary);
  const QPoint native = qtToNative(area.topLeft(), primary);
  const ScreenPoint p = fromRoot(native.x(), native.y());
  return {p.x, p.y, p.x + rounded(area.width() * ratio), p.y + rounded(area.height() * ratio)};
}

}  // namespace zin::linux
