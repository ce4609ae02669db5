/*
 * Puts the X server's errors into words and keeps the last one for callers that do not raise.
 * `succeeded` waits for a checked request and records `errorText` of its error in a string shared
 * by the file; `check` raises with that same string, and `lastX11Error` reads it back.
 * `internAtom` waits for the server's reply before it returns.
 */
#include "platform/linux/xcb_util.h"

#include <iterator>

#include "core/error.h"

namespace zin::linux {
namespace {

// Shared by every connection, overwritten by each failure and left as it was by each success.
std::string lastError;

// The core protocol's error codes, as the X server's own names for them.
constexpr const char* kErrorNames[] = {
    "Success",
    "BadRequest (invalid request code or no such operation)",
    "BadValue (integer parameter out of range for operation)",
    "BadWindow (invalid Window parameter)",
    "BadPixmap (invalid Pixmap parameter)",
    "BadAtom (invalid Atom parameter)",
    "BadCursor (invalid Cursor parameter)",
    "BadFont (invalid Font parameter)",
    "BadMatch (invalid parameter attributes)",
    "BadDrawable (invalid Pixmap or Window parameter)",
    "BadAccess (attempt to access private resource denied)",
    "BadAlloc (insufficient resources for operation)",
    "BadColor (invalid Colormap parameter)",
    "BadGC (invalid GC parameter)",
    "BadIDChoice (invalid resource ID chosen for this connection)",
    "BadName (named color or font does not exist)",
    "BadLength (poly request too large or internal Xlib length error)",
    "BadImplementation (server does not implement operation)",
};

// The core requests the back-end makes, by opcode.
const char* requestName(std::uint8_t major) {
  switch (major) {
    case XCB_CREATE_WINDOW:
      return "CreateWindow";
    case XCB_CHANGE_WINDOW_ATTRIBUTES:
      return "ChangeWindowAttributes";
    case XCB_DESTROY_WINDOW:
      return "DestroyWindow";
    case XCB_MAP_WINDOW:
      return "MapWindow";
    case XCB_UNMAP_WINDOW:
      return "UnmapWindow";
    case XCB_CONFIGURE_WINDOW:
      return "ConfigureWindow";
    case XCB_CHANGE_PROPERTY:
      return "ChangeProperty";
    case XCB_SEND_EVENT:
      return "SendEvent";
    case XCB_CREATE_PIXMAP:
      return "CreatePixmap";
    case XCB_FREE_PIXMAP:
      return "FreePixmap";
    case XCB_CREATE_GC:
      return "CreateGC";
    case XCB_CLEAR_AREA:
      return "ClearArea";
    case XCB_PUT_IMAGE:
      return "PutImage";
    case XCB_CREATE_COLORMAP:
      return "CreateColormap";
    default:
      return nullptr;
  }
}

}  // namespace

std::string errorText(const xcb_generic_error_t& error) {
  std::string text = "X11: ";
  // Any code past the table's end falls back to its number, for example "error 150 of an
  // extension".
  if (error.error_code < std::size(kErrorNames)) {
    text += kErrorNames[error.error_code];
  } else {
    text += "error " + std::to_string(error.error_code) + " of an extension";
  }
  // A request not in the switch is named by its numbers, major then minor, for example "in request
  // 140.3".
  if (const char* name = requestName(error.major_code)) {
    text += std::string(" in ") + name;
  } else {
    text +=
        " in request " + std::to_string(error.major_code) + "." + std::to_string(error.minor_code);
  }
  return text;
}

const std::string& lastX11Error() {
  return lastError;
}

bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  // Blocks until the server has answered the request. The `Reply` frees the error when it goes out
  // of scope.
  const Reply<xcb_generic_error_t> error{xcb_request_check(c, cookie)};
  if (!error) return true;
  lastError = errorText(*error);
  return false;
}

void check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  // `lastError` here is the text `succeeded` has just stored.
  if (!succeeded(c, cookie)) throw Error(lastError);
}

xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
  // Passing zero as the first flag makes the server create the atom when it does not exist yet. A
  // missing reply gives `XCB_ATOM_NONE`.
  const Reply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr)};
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace zin::linux
