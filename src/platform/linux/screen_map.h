// The one conversion between the seam's coordinates and the window systems'. The seam
// speaks physical pixels with the primary monitor's top-left at (0, 0). X's root
// coordinates are physical pixels too, with the virtual desktop's corner at (0, 0). Qt's
// are device-independent within each screen, while each screen's top-left keeps its
// physical place: a point converts by the screen that holds it.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <optional>

#include "core/saver.h"
#include "platform/platform.h"

namespace zin::linux {

class ScreenMap {
 public:
  ScreenMap();
  ~ScreenMap();
  ScreenMap(const ScreenMap&) = delete;
  ScreenMap& operator=(const ScreenMap&) = delete;

  // X root coordinates.
  QPoint toRoot(int x, int y) const;
  ui::Rect toRoot(const ui::Rect& r) const;
  ScreenPoint fromRoot(int x, int y) const;

  // Qt's global coordinates.
  QPoint toQt(int x, int y) const;
  ScreenPoint fromQt(const QPoint& p) const;
  // A window's rectangle; its size scales by the screen of its top-left corner.
  ui::Rect fromQt(const QRect& r) const;
  // Physical pixels per device-independent one on the screen that holds a point.
  double scaleAt(int x, int y) const;

  // The primary monitor: its size, and its work area (less the panels), in the seam's terms.
  int primaryWidth() const;
  int primaryHeight() const;
  ui::Rect workArea() const;

 private:
  // The primary monitor's top-left in root coordinates: wanted at every fly's move, so kept
  // until the screens change.
  QPoint primaryOrigin() const;
  mutable std::optional<QPoint> origin_;
  QObject watcher_;
};

}  // namespace zin::linux
