// Layered drawing for a back-end whose windows take their frames from memory (every one but
// Windows): bitmaps in plain memory, and the draw contexts a draw takes and gives back,
// minted here as handles that map a memory context to the bitmap selected into it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace zin::ui {

class MemoryBitmap final : public Bitmap {
 public:
  // `poison`: every setSize fills the pixels with it, so that a draw that leaves any pixel
  // unwritten shows (a fake's choice); without it the pixels change only with the size.
  explicit MemoryBitmap(std::optional<std::uint8_t> poison = std::nullopt) : poison_(poison) {}

  void setSize(int width, int height) override;
  BitmapView pixels() override { return {pixels_.data(), width_, height_, width_ * 4}; }

 private:
  std::optional<std::uint8_t> poison_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

class MemoryDrawContexts {
 public:
  // Handles start at `firstHandle`, three to a draw (screen, memory, old bitmap).
  explicit MemoryDrawContexts(std::uintptr_t firstHandle) : next_(firstHandle) {}

  DrawContext acquire(Bitmap& bitmap);
  // The bitmap a context holds; null for one that was never taken or is given back.
  Bitmap* bitmapOf(const DrawContext& dc) const;
  void release(const DrawContext& dc);
  int open() const { return static_cast<int>(bitmaps_.size()); }

 private:
  std::map<std::uintptr_t, Bitmap*> bitmaps_;  // by memory context
  std::uintptr_t next_;
};

}  // namespace zin::ui
