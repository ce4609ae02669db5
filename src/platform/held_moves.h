// A layered window's move waits for its next layered update, which places the window
// anyway, or for the end of the message in hand: a walking fly's tick is then one trip to
// the window system instead of three. Every back-end with layered windows keeps one.
#pragma once

#include <map>
#include <utility>

#include "platform/platform.h"

namespace zin::ui {

class HeldMoves {
 public:
  // The program sets a window's bounds. True: the move is held (a layered window that
  // keeps its size); false: the caller moves and sizes the window now.
  bool hold(WindowId window, const Rect& bounds, bool layered);
  // A layered update placed the window, which settles any move held for it.
  void placed(WindowId window, const Rect& bounds);
  void forget(WindowId window);
  bool empty() const { return held_.empty(); }

  // Makes every held move through `move(window, x, y)`, in the order of the windows' ids.
  template <class Move>
  void flush(Move&& move) {
    while (!held_.empty()) {
      const auto [window, at] = *held_.begin();
      held_.erase(held_.begin());
      move(window, at.first, at.second);
    }
  }

 private:
  std::map<WindowId, Rect> placed_;  // layered windows: where they are, or go with their move
  std::map<WindowId, std::pair<int, int>> held_;
};

}  // namespace zin::ui
