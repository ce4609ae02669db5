// The flies' windows on X: 32-bit ARGB windows on Qt's own connection that never take the
// focus. A fly on top is an override-redirect window: the window manager neither frames nor
// orders it, and a window it raises stays below it, as it stacks its own below the ones made
// after it started. A fly not on top is managed, so that the window manager orders it among
// the others; it keeps it off the taskbar and pager. Each frame becomes the window's
// background; without a compositor the window is cut to the frame's solid pixels, with one
// the pointer reaches the window only where the frame's alpha is not 0 (input_regions).
// Positions are X root coordinates (physical pixels).
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/frame_pipeline.h"
#include "platform/linux/alpha_mask.h"
#include "platform/linux/compositor_watch.h"
#include "platform/linux/double_clicks.h"
#include "platform/linux/frame_shapes.h"
#include "platform/linux/frame_upload.h"
#include "platform/linux/input_regions.h"
#include "platform/platform.h"

namespace zin::ui {
class Form;
}

namespace zin::linux {

class FlyWindows {
 public:
  // Everything a window's input does goes through `dispatch`, which the back-end wraps in
  // its per-message work (the modal check, the held moves).
  using Dispatch = std::function<void(const std::function<void()>&)>;

  FlyWindows(xcb_connection_t* connection, int screenNumber, int doubleClickMs,
             int doubleClickDistance, Dispatch dispatch);
  ~FlyWindows();
  FlyWindows(const FlyWindows&) = delete;
  FlyWindows& operator=(const FlyWindows&) = delete;

  // Raises zin::Error with the server's words when the window cannot be made.
  xcb_window_t create(ui::Form& form, const ui::Rect& bounds, const std::string& title);
  void destroy(xcb_window_t window);
  void setTitle(xcb_window_t window, const std::string& title);
  void setGeometry(xcb_window_t window, const ui::Rect& bounds);
  void move(xcb_window_t window, int x, int y);
  // A window shown goes on the screen at the next flush, as managed or not by then.
  void setVisible(xcb_window_t window, bool visible);
  void setAbove(xcb_window_t window, bool above);
  void raise(xcb_window_t window);
  // Shows a premultiplied BGRA frame at (x, y) with the frame's size; false when the frame
  // cannot be shown.
  bool present(xcb_window_t window, const BitmapView& frame, int x, int y, std::uint8_t alpha);
  // Sends what is pending: the windows shown since, then every request.
  void flush();
  // The end of a round of timers: with a compositor, the input regions follow the pointer
  // (read once a round for all windows). Flushes.
  void afterTick();
  // Whether the pointer must be looked at every tick, whether or not a fly's timer fires:
  // some window shown does not take the pointer where its frame would.
  bool watchingPointer() const;

  // True when the event was one of ours (the caller then drops it).
  bool handleEvent(const xcb_generic_event_t* event);

  xcb_window_t root() const { return root_; }

 private:
  struct Window;
  struct Atoms {
    xcb_atom_t wmState, stateAbove, skipTaskbar, skipPager, windowType, typeUtility, wmName, utf8,
        motifHints, wmPid;
  };
  Window* find(xcb_window_t window);
  void writeState(const Window& w);
  void setOverrideRedirect(Window& w, bool on);
  void mapPending();
  void applyOutline(Window& w);
  void applyInput(Window& w);
  bool pointerNear(const Window& w) const;
  void askPointer();
  void readPointer();
  void compositorChanged();
  void pointerMoved(xcb_window_t window, int x, int y);

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_visualid_t visual_ = 0;
  xcb_colormap_t colormap_ = 0;
  Atoms atoms_{};
  CompositorWatch compositor_;
  FrameUploader uploader_;
  FrameShapeCache shapes_;
  AlphaMask scratch_;  // the mask of the frame being shown
  xcb_xfixes_region_t emptyRegion_ = 0;
  std::vector<xcb_window_t> pendingMaps_;
  // The pointer in root coordinates as last read and when it was asked for, and the reading
  // asked for since.
  using Clock = std::chrono::steady_clock;
  std::optional<xcb_query_pointer_cookie_t> pointerAsked_;
  Clock::time_point pointerAskedAt_;
  Clock::time_point pointerSeenAt_;
  bool pointerKnown_ = false;
  int pointerX_ = 0;
  int pointerY_ = 0;
  DoubleClicks doubleClicks_;
  Dispatch dispatch_;
  std::map<xcb_window_t, std::unique_ptr<Window>> windows_;
};

}  // namespace zin::linux
