/*
 * Learns whether a compositing manager runs by asking who owns the screen's _NET_WM_CM_S
 * selection, then keeps that answer current from the XFixes selection events passed to handle.
 */
#include "platform/linux/compositor_watch.h"

#include <xcb/xfixes.h>

#include <string>

#include "core/error.h"
#include "platform/linux/xcb_util.h"

namespace zin::linux {

CompositorWatch::CompositorWatch(xcb_connection_t* c, xcb_window_t root, int screenNumber) {
  const Reply<xcb_xfixes_query_version_reply_t> version{
      xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr)};
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (!version || !extension || !extension->present) {
    throw Error("X11: the display has no XFixes extension");
  }
  firstEvent_ = extension->first_event;
  selection_ = internAtom(c, "_NET_WM_CM_S" + std::to_string(screenNumber));
  // The events are selected before the owner is read, so a change that happens in between still
  // arrives.
  xcb_xfixes_select_selection_input(c, root, selection_,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  const Reply<xcb_get_selection_owner_reply_t> owner{
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr)};
  present_ = owner && owner->owner != XCB_NONE;
}

bool CompositorWatch::handle(const xcb_generic_event_t* event) {
  // The top bit of response_type marks events sent by another client; it is masked off so that
  // those still match.
  if ((event->response_type & 0x7F) != firstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) return false;
  const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
  if (notify->selection != selection_) return false;
  // A new owner means a compositor runs; a destroyed owner window, a closed client or an owner of
  // None means none does.
  present_ = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
             notify->owner != XCB_NONE;
  return true;
}

}  // namespace zin::linux
