// Native X windows for the forms the program draws as layered windows (the flies): 32-bit
// ARGB windows made on Qt's own X connection and managed by the window manager, which
// orders them ("above" or not) and keeps them off the taskbar and pager; they never take
// the focus. Each frame becomes the window's background; the mouse reaches the window only
// where the frame's alpha is not 0. Without a compositor the window's shape is cut from the
// alpha (at 128) so that half-transparent pixels, which would show opaque, are left out.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/frame_pipeline.h"
#include "platform/platform.h"

namespace zin::ui {
class Form;
}

namespace zin::x11 {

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

  // Window positions here are X root coordinates (physical pixels).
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

  bool compositing() const { return compositing_; }
  xcb_window_t root() const { return root_; }

 private:
  struct Window;
  Window* find(xcb_window_t window);
  void intern();
  void watchCompositor();
  void compositorChanged(bool present);
  void applyShape(Window& w);
  struct Regions {
    xcb_xfixes_region_t input = 0;  // alpha > 0
    xcb_xfixes_region_t shape = 0;  // alpha >= 128
  };
  static constexpr std::uint8_t kSeen = 1;
  static constexpr std::uint8_t kSolid = 3;
  const Regions& regionsOf(const std::vector<std::uint8_t>& classes);
  void setStateAtom(Window& w, xcb_atom_t atom, bool on);
  void pointerPressed(Window& w, const xcb_button_press_event_t& press);

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_visualid_t visual_ = 0;
  xcb_colormap_t colormap_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::vector<std::uint8_t> upload_;
  std::vector<std::uint8_t> classes_;  // scratch: the frame being shown
  Dispatch dispatch_;
  int doubleClickMs_;
  int doubleClickDistance_;
  std::uint8_t xfixesEvent_ = 0;
  bool compositing_ = false;
  std::map<xcb_window_t, std::unique_ptr<Window>> windows_;
  // Regions by alpha classes: the sprites have few distinct ones, so a walking fly reuses
  // them.
  struct MaskLess {
    bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const;
  };
  std::map<std::vector<std::uint8_t>, Regions, MaskLess> regions_;
  struct Atoms {
    xcb_atom_t wmState, stateAbove, skipTaskbar, skipPager, windowType, typeUtility, wmName, utf8,
        motifHints, cmSelection, wmPid;
  } atoms_{};
  // Double clicks, as Windows makes them: a second press of the left button in the same
  // window within the double-click time and distance.
  struct LastPress {
    xcb_window_t window = 0;
    xcb_timestamp_t time = 0;
    int x = 0;
    int y = 0;
  } lastPress_;
};

}  // namespace zin::x11
