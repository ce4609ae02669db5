/*
 * Pairs left-button presses into double clicks, remembering only the first press of a pair that is
 * still open.
 */
#include "platform/linux/double_clicks.h"

#include <cstdlib>

namespace zin::linux {

bool DoubleClicks::press(std::uint32_t window, std::uint32_t timeMs, int x, int y) {
  const bool second = window_ != 0 && window_ == window &&
                      timeMs - time_ <= static_cast<std::uint32_t>(timeMs_) &&
                      std::abs(x - x_) <= distance_ && std::abs(y - y_) <= distance_;
  if (second) {
    window_ = 0;
    return true;
  }
  window_ = window;
  time_ = timeMs;
  x_ = x;
  y_ = y;
  return false;
}

void DoubleClicks::forget(std::uint32_t window) {
  if (window_ == window) window_ = 0;
}

}  // namespace zin::linux
