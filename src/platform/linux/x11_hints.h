// The window manager's hints as named structures, field for field as ICCCM, EWMH and the
// Motif window manager define them, and the two ways a window's EWMH state is set: written
// before the window is mapped, asked of the window manager afterwards.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace zin::linux {

// WM_HINTS (ICCCM 4.1.2.4).
struct WmHints {
  static constexpr std::uint32_t kInputHint = 1;
  static constexpr std::uint32_t kStateHint = 2;
  static constexpr std::uint32_t kNormalState = 1;

  std::uint32_t flags = 0;
  std::uint32_t input = 0;
  std::uint32_t initialState = 0;
  std::uint32_t iconPixmap = 0;
  std::uint32_t iconWindow = 0;
  std::int32_t iconX = 0;
  std::int32_t iconY = 0;
  std::uint32_t iconMask = 0;
  std::uint32_t windowGroup = 0;
};

// WM_NORMAL_HINTS (ICCCM 4.1.2.3).
struct WmSizeHints {
  static constexpr std::uint32_t kUserPosition = 1;
  static constexpr std::uint32_t kUserSize = 2;
  static constexpr std::uint32_t kProgramPosition = 4;
  static constexpr std::uint32_t kProgramSize = 8;
  static constexpr std::uint32_t kMinSize = 16;
  static constexpr std::uint32_t kMaxSize = 32;

  std::uint32_t flags = 0;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  std::int32_t widthIncrement = 0, heightIncrement = 0;
  std::int32_t minAspectNumerator = 0, minAspectDenominator = 0;
  std::int32_t maxAspectNumerator = 0, maxAspectDenominator = 0;
  std::int32_t baseWidth = 0, baseHeight = 0;
  std::uint32_t gravity = 0;
};

// _MOTIF_WM_HINTS, as the Motif window manager defined it and window managers still read it.
struct MotifWmHints {
  static constexpr std::uint32_t kFunctionsHint = 1;
  static constexpr std::uint32_t kDecorationsHint = 2;
  static constexpr std::uint32_t kFunctionMove = 4;
  static constexpr std::uint32_t kDecorationBorder = 2;
  static constexpr std::uint32_t kDecorationTitle = 8;

  std::uint32_t flags = 0;
  std::uint32_t functions = 0;
  std::uint32_t decorations = 0;
  std::int32_t inputMode = 0;
  std::uint32_t status = 0;
};

void setWmHints(xcb_connection_t* c, xcb_window_t window, const WmHints& hints);
void setWmNormalHints(xcb_connection_t* c, xcb_window_t window, const WmSizeHints& hints);
void setMotifHints(xcb_connection_t* c, xcb_window_t window, xcb_atom_t motifAtom,
                   const MotifWmHints& hints);

// _NET_WM_STATE of a window not mapped (yet, or any more): the property, read by the window
// manager when it maps the window.
void writeInitialState(xcb_connection_t* c, xcb_window_t window, xcb_atom_t stateAtom,
                       const std::vector<xcb_atom_t>& states);

}  // namespace zin::linux
