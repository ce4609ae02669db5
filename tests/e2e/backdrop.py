"""A checkerboard that stays below every other window: a desktop-type X window whose
background is the pattern, so the server paints it without help. Runs until its standard
input closes.

    python3 backdrop.py WIDTH HEIGHT CELL R1,G1,B1 R2,G2,B2
"""

import ctypes
import os
import sys

XCB_CW_BACK_PIXMAP = 1
XCB_CW_OVERRIDE_REDIRECT = 512
XCB_PROP_MODE_REPLACE = 0
XCB_ATOM_ATOM = 4
XCB_IMAGE_FORMAT_Z_PIXMAP = 2


class Screen(ctypes.Structure):
    _fields_ = [("root", ctypes.c_uint32), ("default_colormap", ctypes.c_uint32),
                ("white_pixel", ctypes.c_uint32), ("black_pixel", ctypes.c_uint32),
                ("current_input_masks", ctypes.c_uint32), ("width_in_pixels", ctypes.c_uint16),
                ("height_in_pixels", ctypes.c_uint16), ("width_in_millimeters", ctypes.c_uint16),
                ("height_in_millimeters", ctypes.c_uint16), ("min_installed_maps", ctypes.c_uint16),
                ("max_installed_maps", ctypes.c_uint16), ("root_visual", ctypes.c_uint32),
                ("backing_stores", ctypes.c_uint8), ("save_unders", ctypes.c_uint8),
                ("root_depth", ctypes.c_uint8), ("allowed_depths_len", ctypes.c_uint8)]


class ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(Screen)), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


def main():
    width, height, cell = (int(v) for v in sys.argv[1:4])
    colours = [tuple(int(c) for c in arg.split(",")) for arg in sys.argv[4:6]]
    xcb = ctypes.CDLL("libxcb.so.1")
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    xcb.xcb_get_setup.restype = ctypes.c_void_p
    xcb.xcb_get_setup.argtypes = [ctypes.c_void_p]
    xcb.xcb_setup_roots_iterator.restype = ScreenIterator
    xcb.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
    xcb.xcb_generate_id.restype = ctypes.c_uint32
    xcb.xcb_generate_id.argtypes = [ctypes.c_void_p]
    for name in ("xcb_create_window", "xcb_create_pixmap", "xcb_create_gc", "xcb_put_image",
                 "xcb_change_window_attributes", "xcb_change_property", "xcb_map_window",
                 "xcb_intern_atom"):
        getattr(xcb, name).restype = ctypes.c_uint
    xcb.xcb_intern_atom_reply.restype = ctypes.POINTER(ctypes.c_uint32 * 3)
    xcb.xcb_intern_atom_reply.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p]
    xcb.xcb_flush.argtypes = [ctypes.c_void_p]

    c = xcb.xcb_connect(os.environ["DISPLAY"].encode(), None)
    screen = xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(c)).data.contents

    def atom(name: str) -> int:
        raw = name.encode()
        reply = xcb.xcb_intern_atom_reply(
            c, xcb.xcb_intern_atom(ctypes.c_void_p(c), 0, ctypes.c_uint16(len(raw)), raw), None)
        return reply.contents[2]

    window = xcb.xcb_generate_id(ctypes.c_void_p(c))
    xcb.xcb_create_window(ctypes.c_void_p(c), ctypes.c_uint8(screen.root_depth),
                          ctypes.c_uint32(window), ctypes.c_uint32(screen.root),
                          ctypes.c_int16(0), ctypes.c_int16(0), ctypes.c_uint16(width),
                          ctypes.c_uint16(height), ctypes.c_uint16(0), ctypes.c_uint16(1),
                          ctypes.c_uint32(screen.root_visual), ctypes.c_uint32(0), None)
    kind = (ctypes.c_uint32 * 1)(atom("_NET_WM_WINDOW_TYPE_DESKTOP"))
    xcb.xcb_change_property(ctypes.c_void_p(c), ctypes.c_uint8(XCB_PROP_MODE_REPLACE),
                            ctypes.c_uint32(window), ctypes.c_uint32(atom("_NET_WM_WINDOW_TYPE")),
                            ctypes.c_uint32(XCB_ATOM_ATOM), ctypes.c_uint8(32), ctypes.c_uint32(1),
                            kind)
    title = b"zintara-e2e backdrop"
    xcb.xcb_change_property(ctypes.c_void_p(c), ctypes.c_uint8(XCB_PROP_MODE_REPLACE),
                            ctypes.c_uint32(window), ctypes.c_uint32(39), ctypes.c_uint32(31),
                            ctypes.c_uint8(8), ctypes.c_uint32(len(title)), title)
    pixmap = xcb.xcb_generate_id(ctypes.c_void_p(c))
    xcb.xcb_create_pixmap(ctypes.c_void_p(c), ctypes.c_uint8(screen.root_depth),
                          ctypes.c_uint32(pixmap), ctypes.c_uint32(window),
                          ctypes.c_uint16(width), ctypes.c_uint16(height))
    gc = xcb.xcb_generate_id(ctypes.c_void_p(c))
    xcb.xcb_create_gc(ctypes.c_void_p(c), ctypes.c_uint32(gc), ctypes.c_uint32(pixmap),
                      ctypes.c_uint32(0), None)
    band = 16
    for top in range(0, height, band):
        rows = min(band, height - top)
        data = bytearray()
        for y in range(top, top + rows):
            for x in range(width):
                r, g, b = colours[((x // cell) + (y // cell)) % 2]
                data += bytes((b, g, r, 0))
        xcb.xcb_put_image(ctypes.c_void_p(c), ctypes.c_uint8(XCB_IMAGE_FORMAT_Z_PIXMAP),
                          ctypes.c_uint32(pixmap), ctypes.c_uint32(gc), ctypes.c_uint16(width),
                          ctypes.c_uint16(rows), ctypes.c_int16(0), ctypes.c_int16(top),
                          ctypes.c_uint8(0), ctypes.c_uint8(screen.root_depth),
                          ctypes.c_uint32(len(data)), bytes(data))
    value = (ctypes.c_uint32 * 1)(pixmap)
    xcb.xcb_change_window_attributes(ctypes.c_void_p(c), ctypes.c_uint32(window),
                                     ctypes.c_uint32(XCB_CW_BACK_PIXMAP), value)
    xcb.xcb_map_window(ctypes.c_void_p(c), ctypes.c_uint32(window))
    xcb.xcb_flush(ctypes.c_void_p(c))
    print("ready", flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
