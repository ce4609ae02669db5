"""A checkerboard that stays below every other window: a desktop-type X window whose
background is the pattern, so the server paints it without help. Runs until its standard
input closes.

    python3 backdrop.py WIDTH HEIGHT CELL R1,G1,B1 R2,G2,B2
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xcb_binding as xcb  # noqa: E402

TITLE = b"zintara-e2e backdrop"


def main():
    width, height, cell = (int(v) for v in sys.argv[1:4])
    colours = [tuple(int(c) for c in arg.split(",")) for arg in sys.argv[4:6]]
    with xcb.Connection(os.environ["DISPLAY"]) as x:
        window = x.create_window(0, 0, width, height)
        x.set_property(window, x.atom("_NET_WM_WINDOW_TYPE"), xcb.ATOM_ATOM, 32,
                       xcb.atoms(x.atom("_NET_WM_WINDOW_TYPE_DESKTOP")))
        x.set_property(window, xcb.ATOM_WM_NAME, xcb.ATOM_STRING, 8, TITLE)
        pixmap = x.create_pixmap(window, width, height)
        gc = x.create_gc(pixmap)
        band = 16
        for top in range(0, height, band):
            rows = min(band, height - top)
            data = bytearray()
            for y in range(top, top + rows):
                for px in range(width):
                    r, g, b = colours[((px // cell) + (y // cell)) % 2]
                    data += bytes((b, g, r, 0))
            x.put_image(pixmap, gc, width, rows, top, bytes(data))
        x.set_background_pixmap(window, pixmap)
        x.map(window)
        x.flush()
        print("ready", flush=True)
        sys.stdin.read()


if __name__ == "__main__":
    main()
