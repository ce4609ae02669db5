/*
 * Records each layered window's last bounds so that a move keeping its size can wait in held_,
 * while placed and forget settle or drop it.
 */
#include "platform/held_moves.h"

namespace zin::ui {

bool HeldMoves::hold(WindowId window, const Rect& bounds, bool layered) {
  if (layered) {
    auto it = placed_.find(window);
    // A first sighting or a new size falls through: the bounds are recorded and the caller moves
    // the window now.
    if (it != placed_.end() && it->second.width() == bounds.width() &&
        it->second.height() == bounds.height()) {
      held_[window] = {bounds.left, bounds.top};
      it->second = bounds;
      return true;
    }
    placed_[window] = bounds;
  }
  held_.erase(window);
  return false;
}

void HeldMoves::placed(WindowId window, const Rect& bounds) {
  held_.erase(window);
  placed_[window] = bounds;
}

void HeldMoves::forget(WindowId window) {
  held_.erase(window);
  placed_.erase(window);
}

}  // namespace zin::ui
