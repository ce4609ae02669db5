/*
 * Keeps each bitmap's pixels at four bytes apiece and hands out handles in threes, mapping each
 * memory handle to its bitmap until release.
 */
#include "platform/memory_drawing.h"

namespace zin::ui {

void MemoryBitmap::setSize(int width, int height) {
  // A 10 by 3 bitmap takes 120 bytes.
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (poison_) {
    pixels_.assign(bytes, *poison_);
  } else if (width != width_ || height != height_) {
    pixels_.assign(bytes, 0);
  }
  width_ = width;
  height_ = height;
}

DrawContext MemoryDrawContexts::acquire(Bitmap& bitmap) {
  // With a first handle of 100, the first draw gets 100, 101 and 102, and the next starts at 103.
  // A released handle is never handed out again.
  const DrawContext dc{next_, next_ + 1, next_ + 2};
  next_ += 3;
  bitmaps_[dc.memDC] = &bitmap;
  return dc;
}

Bitmap* MemoryDrawContexts::bitmapOf(const DrawContext& dc) const {
  auto it = bitmaps_.find(dc.memDC);
  return it == bitmaps_.end() ? nullptr : it->second;
}

void MemoryDrawContexts::release(const DrawContext& dc) {
  bitmaps_.erase(dc.memDC);
}

}  // namespace zin::ui
