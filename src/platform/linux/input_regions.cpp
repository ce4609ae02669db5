#include "platform/linux/input_regions.h"

namespace zin::linux {

InputRegion wantedInputRegion(bool compositing, bool pointerNear, InputRegion current,
                              bool currentIsShown) {
  if (!compositing) return InputRegion::Whole;
  if (pointerNear) return InputRegion::Frame;
  // Out of reach: a region that is still right costs nothing to keep.
  if (current == InputRegion::Frame && currentIsShown) return InputRegion::Frame;
  return InputRegion::Empty;
}

bool pointerMayReach(const PixelRect& window, int x, int y, int ticksOld) {
  const int reach = (ticksOld + 1) * (kFlyStepPerTick + kPointerStepPerTick);
  return x >= window.left - reach && x < window.right + reach && y >= window.top - reach &&
         y < window.bottom + reach;
}

}  // namespace zin::linux
