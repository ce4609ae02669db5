#include "platform/linux/x11_hints.h"

namespace zin::linux {
namespace {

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
  setWords(c, window, motifAtom, motifAtom, hints);
}

void writeInitialState(xcb_connection_t* c, xcb_window_t window, xcb_atom_t stateAtom,
                       const std::vector<xcb_atom_t>& states) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, stateAtom, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(states.size()), states.data());
}

void requestStateChange(xcb_connection_t* c, xcb_window_t root, xcb_window_t window,
                        xcb_atom_t stateAtom, xcb_atom_t state, bool on) {
  constexpr std::uint32_t kRemove = 0, kAdd = 1;
  constexpr std::uint32_t kSourceApplication = 1;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = stateAtom;
  message.data.data32[0] = on ? kAdd : kRemove;
  message.data.data32[1] = state;
  message.data.data32[3] = kSourceApplication;
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
}

}  // namespace zin::linux
