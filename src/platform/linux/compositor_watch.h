// Whether a compositing manager runs on the screen: the owner of _NET_WM_CM_Sn, watched
// through XFixes, so that the fly windows can change their outline when one comes or goes.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

namespace zin::linux {

class CompositorWatch {
 public:
  // Raises zin::Error when the display has no XFixes.
  CompositorWatch(xcb_connection_t* c, xcb_window_t root, int screenNumber);

  bool present() const { return present_; }
  // True when `event` told of the selection's new owner (or of none): present() has the news.
  bool handle(const xcb_generic_event_t* event);

 private:
  xcb_atom_t selection_ = 0;
  std::uint8_t firstEvent_ = 0;
  bool present_ = false;
};

}  // namespace zin::linux
