#include "platform/linux/frame_ring.h"

namespace zin::x11 {

std::optional<std::size_t> FrameRing::take(std::size_t bytes) {
  const std::size_t size = (bytes + 63) / 64 * 64;
  if (size == 0 || size > capacity_) return std::nullopt;
  std::size_t offset = 0;
  if (!ranges_.empty()) {
    const Range& first = ranges_.front();
    const Range& last = ranges_.back();
    if (last.offset >= first.offset) {
      // Free: after the newest range, or else before the oldest one.
      if (capacity_ - last.end >= size) {
        offset = last.end;
      } else if (first.offset >= size) {
        offset = 0;
      } else {
        return std::nullopt;
      }
    } else if (first.offset - last.end >= size) {
      // Wrapped: free only between the newest range and the oldest one.
      offset = last.end;
    } else {
      return std::nullopt;
    }
  }
  ranges_.push_back({offset, offset + size, open_});
  return offset;
}

bool FrameRing::seal() {
  if (ranges_.empty() || ranges_.back().batch != open_) return false;
  ++open_;
  ++sealed_;
  return true;
}

void FrameRing::retire() {
  if (sealed_ == 0) return;
  while (!ranges_.empty() && ranges_.front().batch == oldest_) ranges_.pop_front();
  ++oldest_;
  --sealed_;
}

}  // namespace zin::x11
