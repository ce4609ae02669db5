// Which input region a fly window needs, and when the pointer may be over it. Platform-free.
//
// Without a compositor the window's outline (alpha >= 128) already bounds where the pointer
// reaches it: X clips the input region to the bounding shape, so the window keeps the whole
// square as its input region and never changes it. With a compositor the outline is the whole
// square and the input region alone cuts the window to alpha > 0; it must be exact only
// where the pointer may be. A window the pointer cannot reach before the next look keeps the
// region it has while that is still its frame's, else takes an empty one (the pointer goes
// through it for at most a tick, never catches it on a pixel it does not show).
#pragma once

namespace zin::linux {

enum class InputRegion {
  Whole,  // none set: the whole window
  Empty,  // nothing reaches the window
  Frame,  // the frame's pixels with alpha > 0
};

// The region a window should have. `current` is what the server has; `currentIsShown` tells,
// for Frame, whether it was cut from the frame the window shows now.
InputRegion wantedInputRegion(bool compositing, bool pointerNear, InputRegion current,
                              bool currentIsShown);

// A window's rectangle in root pixels, right and bottom exclusive.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// How far a walking fly moves in a tick, and how far the pointer is allowed to (a fast sweep
// of the hand: 40 pixels in 15.6 ms is 2,560 pixels a second).
inline constexpr int kFlyStepPerTick = 3;
inline constexpr int kPointerStepPerTick = 40;

// Whether the pointer, last seen at (x, y) `ticksOld` ticks ago, may be over the window
// within the next tick: the window's rectangle grown by what it and the pointer can move
// meanwhile.
bool pointerMayReach(const PixelRect& window, int x, int y, int ticksOld);

}  // namespace zin::linux
