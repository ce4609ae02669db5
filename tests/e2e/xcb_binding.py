"""The few X requests the harness makes itself, through libxcb with ctypes: the owner of a
selection (no command-line tool asks for one), a window manager's close (WM_DELETE_WINDOW,
which xdotool cannot send) and the backdrop's window, pixmap and image.

    with Connection(display) as x:
        owned = x.selection_owner(x.atom("_NET_WM_CM_S0")) != 0
"""

from __future__ import annotations

import ctypes
import struct

CW_BACK_PIXMAP = 1
PROP_MODE_REPLACE = 0
ATOM_ATOM = 4
ATOM_STRING = 31
ATOM_WM_NAME = 39
IMAGE_FORMAT_Z_PIXMAP = 2
WINDOW_CLASS_INPUT_OUTPUT = 1


class XError(Exception):
    """No connection to the display, or a request it refused."""


class Screen(ctypes.Structure):
    _fields_ = [("root", ctypes.c_uint32), ("default_colormap", ctypes.c_uint32),
                ("white_pixel", ctypes.c_uint32), ("black_pixel", ctypes.c_uint32),
                ("current_input_masks", ctypes.c_uint32), ("width_in_pixels", ctypes.c_uint16),
                ("height_in_pixels", ctypes.c_uint16), ("width_in_millimeters", ctypes.c_uint16),
                ("height_in_millimeters", ctypes.c_uint16), ("min_installed_maps", ctypes.c_uint16),
                ("max_installed_maps", ctypes.c_uint16), ("root_visual", ctypes.c_uint32),
                ("backing_stores", ctypes.c_uint8), ("save_unders", ctypes.c_uint8),
                ("root_depth", ctypes.c_uint8), ("allowed_depths_len", ctypes.c_uint8)]


class _ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(Screen)), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


# A reply's first 32-bit words: response type, pad and sequence, then its length, then the
# first field (an intern-atom reply's atom, a selection-owner reply's owner).
_Reply = ctypes.POINTER(ctypes.c_uint32 * 3)

_c = ctypes.c_void_p
_u8, _u16, _u32, _i16 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int16
_cookie = ctypes.c_uint  # a cookie is a struct of one unsigned int, returned in a register
_SIGNATURES = {
    "xcb_connect": (_c, [ctypes.c_char_p, _c]),
    "xcb_connection_has_error": (ctypes.c_int, [_c]),
    "xcb_disconnect": (None, [_c]),
    "xcb_flush": (ctypes.c_int, [_c]),
    "xcb_get_setup": (_c, [_c]),
    "xcb_setup_roots_iterator": (_ScreenIterator, [_c]),
    "xcb_generate_id": (_u32, [_c]),
    "xcb_intern_atom": (_cookie, [_c, _u8, _u16, ctypes.c_char_p]),
    "xcb_intern_atom_reply": (_Reply, [_c, _cookie, _c]),
    "xcb_get_selection_owner": (_cookie, [_c, _u32]),
    "xcb_get_selection_owner_reply": (_Reply, [_c, _cookie, _c]),
    "xcb_create_window": (_cookie, [_c, _u8, _u32, _u32, _i16, _i16, _u16, _u16, _u16, _u16,
                                    _u32, _u32, _c]),
    "xcb_change_property": (_cookie, [_c, _u8, _u32, _u32, _u32, _u8, _u32, _c]),
    "xcb_create_pixmap": (_cookie, [_c, _u8, _u32, _u32, _u16, _u16]),
    "xcb_create_gc": (_cookie, [_c, _u32, _u32, _u32, _c]),
    "xcb_put_image": (_cookie, [_c, _u8, _u32, _u32, _u16, _u16, _i16, _i16, _u8, _u8, _u32,
                                ctypes.c_char_p]),
    "xcb_change_window_attributes": (_cookie, [_c, _u32, _u32, _c]),
    "xcb_map_window": (_cookie, [_c, _u32]),
    "xcb_send_event": (_cookie, [_c, _u8, _u32, _u32, ctypes.c_char_p]),
    "xcb_get_input_focus": (_cookie, [_c]),
    "xcb_get_input_focus_reply": (_c, [_c, _cookie, _c]),
}
_lib = None
_free = None


def _xcb():
    global _lib, _free
    if _lib is None:
        try:
            lib = ctypes.CDLL("libxcb.so.1")
        except OSError as e:
            raise XError(f"libxcb is not installed: {e}") from None
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        libc = ctypes.CDLL(None)
        libc.free.argtypes = [ctypes.c_void_p]
        _lib, _free = lib, libc.free
    return _lib


def _values(*values: int):
    return (ctypes.c_uint32 * len(values))(*values)


class Connection:
    """One connection to an X display, closed on leaving the `with` block."""

    def __init__(self, display: str):
        self._x = _xcb()
        self._c = self._x.xcb_connect(display.encode(), None)
        if not self._c or self._x.xcb_connection_has_error(self._c):
            self.close()
            raise XError(f"cannot connect to the X display {display!r}")
        setup = self._x.xcb_get_setup(self._c)
        self.screen: Screen = self._x.xcb_setup_roots_iterator(setup).data.contents

    def __enter__(self) -> Connection:
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        if self._c:
            self._x.xcb_disconnect(self._c)
            self._c = None

    def _first_field(self, reply, what: str) -> int:
        if not reply:
            raise XError(f"no reply to {what}")
        value = reply.contents[2]
        _free(reply)
        return value

    def atom(self, name: str) -> int:
        raw = name.encode()
        cookie = self._x.xcb_intern_atom(self._c, 0, len(raw), raw)
        return self._first_field(self._x.xcb_intern_atom_reply(self._c, cookie, None),
                                 f"InternAtom {name}")

    def selection_owner(self, selection: int) -> int:
        """The window owning the selection (an atom), 0 when none does."""
        cookie = self._x.xcb_get_selection_owner(self._c, selection)
        return self._first_field(self._x.xcb_get_selection_owner_reply(self._c, cookie, None),
                                 "GetSelectionOwner")

    def new_id(self) -> int:
        return self._x.xcb_generate_id(self._c)

    def create_window(self, x: int, y: int, width: int, height: int) -> int:
        """A window of the root's depth and visual, child of the root, not yet mapped."""
        window = self.new_id()
        s = self.screen
        self._x.xcb_create_window(self._c, s.root_depth, window, s.root, x, y, width, height, 0,
                                  WINDOW_CLASS_INPUT_OUTPUT, s.root_visual, 0, None)
        return window

    def set_property(self, window: int, name: int, kind: int, format_bits: int,
                     data: bytes | ctypes.Array) -> None:
        """Replaces a property; `data` holds its items (bytes for 8 bits, atoms() for 32)."""
        self._x.xcb_change_property(self._c, PROP_MODE_REPLACE, window, name, kind, format_bits,
                                    len(data), data)

    def create_pixmap(self, drawable: int, width: int, height: int) -> int:
        pixmap = self.new_id()
        self._x.xcb_create_pixmap(self._c, self.screen.root_depth, pixmap, drawable, width, height)
        return pixmap

    def create_gc(self, drawable: int) -> int:
        gc = self.new_id()
        self._x.xcb_create_gc(self._c, gc, drawable, 0, None)
        return gc

    def put_image(self, drawable: int, gc: int, width: int, rows: int, top: int,
                  data: bytes) -> None:
        """Rows of 32-bit Z-format pixels (B, G, R, unused) at row `top` of a drawable of the
        root's depth."""
        self._x.xcb_put_image(self._c, IMAGE_FORMAT_Z_PIXMAP, drawable, gc, width, rows, 0, top, 0,
                              self.screen.root_depth, len(data), data)

    def set_background_pixmap(self, window: int, pixmap: int) -> None:
        self._x.xcb_change_window_attributes(self._c, window, CW_BACK_PIXMAP, _values(pixmap))

    def map(self, window: int) -> None:
        self._x.xcb_map_window(self._c, window)

    def flush(self) -> None:
        self._x.xcb_flush(self._c)

    def ask_to_close(self, window: int) -> None:
        """What a window manager's close sends: WM_DELETE_WINDOW in a WM_PROTOCOLS message."""
        # A ClientMessage (33) of format 32: window, type, then five 32-bit values.
        event = struct.pack("<BBHII5I", 33, 32, 0, window, self.atom("WM_PROTOCOLS"),
                            self.atom("WM_DELETE_WINDOW"), 0, 0, 0, 0)
        self._x.xcb_send_event(self._c, 0, window, 0, event)
        self.sync()

    def sync(self) -> None:
        """A round trip: what was sent before has reached the server (a request still on its
        way when the connection closes may be lost)."""
        cookie = self._x.xcb_get_input_focus(self._c)
        _free(self._x.xcb_get_input_focus_reply(self._c, cookie, None))


def atoms(*values: int) -> ctypes.Array:
    """A property value of 32-bit items (atoms, cardinals)."""
    return _values(*values)
