/*
 * Writes each hint structure as one whole property of 32-bit items, replacing what the window had.
 * The size checks tie each structure to the item count its property has.
 */
#include "platform/linux/x11_hints.h"

namespace zin::linux {
namespace {

// The item count is the structure's size in words: `WmSizeHints` is 72 bytes, so 18 items. Every
// field must be a 32-bit word with no padding between them.
template <class Hints>
void setWords(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
              const Hints& hints) {
  static_assert(sizeof(Hints) % 4 == 0, "hints are 32-bit words");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                      static_cast<std::uint32_t>(sizeof(Hints) / 4), &hints);
}

}  // namespace

void setWmHints(xcb_connection_t* c, xcb_window_t window, const WmHints& hints) {
  static_assert(sizeof(WmHints) == 9 * 4);
  setWords(c, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints);
}

void setWmNormalHints(xcb_connection_t* c, xcb_window_t window, const WmSizeHints& hints) {
  static_assert(sizeof(WmSizeHints) == 18 * 4);
  setWords(c, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, hints);
}

void setMotifHints(xcb_connection_t* c, xcb_window_t window, xcb_atom_t motifAtom,
                   const MotifWmHints& hints) {
  static_assert(sizeof(MotifWmHints) == 5 * 4);
  // The Motif property uses its own atom as its type as well.
  setWords(c, window, motifAtom, motifAtom, hints);
}

void writeInitialState(xcb_connection_t* c, xcb_window_t window, xcb_atom_t stateAtom,
                       const std::vector<xcb_atom_t>& states) {
  // An empty list leaves the property present but with no items.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, stateAtom, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(states.size()), states.data());
}

}  // namespace zin::linux
