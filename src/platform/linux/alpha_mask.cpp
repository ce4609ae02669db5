/*
 * Turns a frame's alpha bytes into per-pixel class bits, then into row runs of a wanted class, the
 * two steps a fly window's outline is built from.
 */
#include "platform/linux/alpha_mask.h"

namespace zin::linux {

void classifyAlpha(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride,
                   AlphaMask& mask) {
  mask.width = width;
  mask.height = height;
  mask.classes.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::uint8_t* out = mask.classes.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* px = pixels + y * stride;
    // Without branches: a walking fly classifies every frame.
    for (int x = 0; x < width; ++x) {
      const std::uint8_t a = px[x * 4 + 3];
      *out++ = static_cast<std::uint8_t>((a != 0) | ((a >> 7) << 1));
    }
  }
}

std::vector<PixelRun> runsOf(const AlphaMask& mask, std::uint8_t wanted) {
  std::vector<PixelRun> runs;
  for (int y = 0; y < mask.height; ++y) {
    const std::uint8_t* row = mask.classes.data() + static_cast<std::ptrdiff_t>(y) * mask.width;
    int x = 0;
    while (x < mask.width) {
      // A pixel counts only with every wanted bit set, so asking for kVisible also takes solid
      // pixels.
      if ((row[x] & wanted) != wanted) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < mask.width && (row[x] & wanted) == wanted) ++x;
      runs.push_back({start, y, x - start});
    }
  }
  return runs;
}

}  // namespace zin::linux
