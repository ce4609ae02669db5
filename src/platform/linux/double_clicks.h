// Double clicks as Windows makes them: a second press of the left button in the same window
// within the double-click time and distance; a third press starts a new pair. Platform-free.
#pragma once

#include <cstdint>

namespace zin::linux {

class DoubleClicks {
 public:
  DoubleClicks(int timeMs, int distance) : timeMs_(timeMs), distance_(distance) {}

  // A press of the left button at a server timestamp (milliseconds, wrapping) and a point
  // within `window`: true when it completes a double click.
  bool press(std::uint32_t window, std::uint32_t timeMs, int x, int y);
  // The window is gone: a press in a new window of the same id starts afresh.
  void forget(std::uint32_t window);

 private:
  int timeMs_;
  int distance_;
  std::uint32_t window_ = 0;  // 0: no press waits for its second
  std::uint32_t time_ = 0;
  int x_ = 0;
  int y_ = 0;
};

}  // namespace zin::linux
