/*
 * Builds XFixes regions from an alpha mask and keeps one shared set of shapes per distinct mask:
 * each pixel run the mask yields for the wanted alpha level becomes a rectangle one row high.
 */
#include "platform/linux/frame_shapes.h"

#include <vector>

namespace zin::linux {

Region::Region(xcb_connection_t* c, const AlphaMask& mask, std::uint8_t wanted)
    : c_(c), id_(xcb_generate_id(c)) {
  std::vector<xcb_rectangle_t> rectangles;
  for (const PixelRun& run : runsOf(mask, wanted)) {
    rectangles.push_back({static_cast<std::int16_t>(run.x), static_cast<std::int16_t>(run.y),
                          static_cast<std::uint16_t>(run.width), 1});
  }
  xcb_xfixes_create_region(c_, id_, static_cast<std::uint32_t>(rectangles.size()),
                           rectangles.data());
}

Region::~Region() {
  xcb_xfixes_destroy_region(c_, id_);
}

std::shared_ptr<const FrameShapes> FrameShapeCache::shapesOf(const AlphaMask& mask) {
  if (auto it = cache_.find(mask); it != cache_.end()) return it->second;
  // When full, the whole cache is dropped at once rather than one entry; windows still holding a
  // shared_ptr keep their regions alive.
  if (cache_.size() >= kMostKept) cache_.clear();
  auto shapes = std::make_shared<const FrameShapes>(c_, mask);
  cache_.emplace(mask, shapes);
  return shapes;
}

}  // namespace zin::linux
