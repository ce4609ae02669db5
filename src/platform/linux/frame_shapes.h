// The regions a fly window is cut to, made once per distinct alpha pattern (a walking fly's
// sprites have few) and shared by every window that shows that pattern. A window holds the
// shapes it shows, so emptying the cache never frees a region still in use.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <map>
#include <memory>

#include "platform/linux/alpha_mask.h"

namespace zin::linux {

// An XFixes region, destroyed with its owner.
class Region {
 public:
  Region(xcb_connection_t* c, const AlphaMask& mask, std::uint8_t wanted);
  ~Region();
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  xcb_xfixes_region_t id() const { return id_; }

 private:
  xcb_connection_t* c_;
  xcb_xfixes_region_t id_;
};

struct FrameShapes {
  FrameShapes(xcb_connection_t* c, const AlphaMask& mask)
      : input(c, mask, kVisible), outline(c, mask, kSolid) {}
  Region input;    // where the pointer reaches the window
  Region outline;  // the window's bounding shape without a compositor
};

class FrameShapeCache {
 public:
  explicit FrameShapeCache(xcb_connection_t* c) : c_(c) {}
  std::shared_ptr<const FrameShapes> shapesOf(const AlphaMask& mask);

 private:
  // A bound on what one run keeps for frames that are not sprites.
  static constexpr std::size_t kMostKept = 512;
  xcb_connection_t* c_;
  std::map<AlphaMask, std::shared_ptr<const FrameShapes>> cache_;
};

}  // namespace zin::linux
