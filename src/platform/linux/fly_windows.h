// The flies' windows on X: 32-bit ARGB windows on Qt's own connection, managed by the window
// manager, which orders them ("above" or not) and keeps them off the taskbar and pager; they
// never take the focus. Each frame becomes the window's background; the pointer reaches the
// window only where the frame's alpha is not 0, and without a compositor the window is cut
// to the frame's solid pixels. Positions are X root coordinates (physical pixels).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/frame_pipeline.h"
#include "platform/linux/alpha_mask.h"
#include "platform/linux/compositor_watch.h"
#include "platform/linux/double_clicks.h"
#include "platform/linux/frame_shapes.h"
#include "platform/linux/frame_upload.h"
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
  void setVisible(xcb_window_t window, bool visible);
  void setAbove(xcb_window_t window, bool above);
  void raise(xcb_window_t window);
  // Shows a premultiplied BGRA frame at (x, y) with the frame's size; false when the frame
  // cannot be shown.
  bool present(xcb_window_t window, const BitmapView& frame, int x, int y, std::uint8_t alpha);
  void flush();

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
  void applyOutline(Window& w);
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
  DoubleClicks doubleClicks_;
  Dispatch dispatch_;
  std::map<xcb_window_t, std::unique_ptr<Window>> windows_;
};

}  // namespace zin::linux
