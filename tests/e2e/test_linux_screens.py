"""Two monitors, the primary on the right, at a scale of 1 and of 2: the flies start at the
primary's centre and keep to its work area, the settings window appears on the primary and
the menu opens at the pointer. The program's coordinates are physical pixels with the
primary's top-left at (0, 0); Qt's and X's are not, and every conversion must agree."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_e2e as e2e  # noqa: E402
from linux_e2e import E2EError, LinuxSession, expect  # noqa: E402

# Xvfb's one screen as two RandR monitors of 640 x 800, the right one primary.
LEFT = (0, 0, 640, 800)
PRIMARY = (640, 0, 1280, 800)
CENTRE = ((PRIMARY[0] + PRIMARY[2]) // 2, (PRIMARY[1] + PRIMARY[3]) // 2)


def two_monitors(s: LinuxSession) -> None:
    for name, (x, y, right, bottom) in (("L", LEFT), ("*R", PRIMARY)):
        w, h = right - x, bottom - y
        subprocess.run(["xrandr", "--setmonitor", name, f"{w}/170x{h}/225+{x}+{y}", "none"],
                       env=s.env, check=True, capture_output=True, timeout=30)


def flies_start_at_the_primarys_centre(s: LinuxSession, scale: str):
    """Three flies appear with their corner at the primary's centre (held there by the
    pointer, which freezes them), then walk only within the primary."""
    body = e2e.body({"x": CENTRE[0], "y": CENTRE[1]})
    for attempt in range(4):
        s.mouse_move(*body)
        app = s.start(env=dict(s.env, QT_SCALE_FACTOR=scale))
        s.wait_flies(3)
        s.jiggle(*body, 0.6)
        places = {(w["x"], w["y"]) for w in s.flies()}
        if places == {CENTRE}:
            break
        e2e.log(f"attempt {attempt}: flies at {places}")
        app.process.send_signal(signal.SIGTERM)
        expect(app.wait(15) == 0, "exit code")
    else:
        raise E2EError(f"at scale {scale} the flies did not start at {CENTRE}")

    s.mouse_move(5, 5)
    left_most = CENTRE[0]
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline and left_most > PRIMARY[0] + 60:
        for w in s.flies():
            x, y = w["x"], w["y"]
            # A fly turns when a step would take it more than 20 pixels past an edge.
            expect(x >= PRIMARY[0] - 20 and x + 40 <= PRIMARY[2] and y >= PRIMARY[1] - 20 and
                   y + 40 <= PRIMARY[3],
                   f"at scale {scale} a fly at ({x}, {y}) left the primary {PRIMARY}")
            left_most = min(left_most, x)
        time.sleep(0.2)
    expect(left_most <= PRIMARY[0] + 60,
           f"at scale {scale} no fly came near the primary's left edge (nearest {left_most})")
    return app


def settings_window_and_menu(s: LinuxSession, scale: str):
    r = s.run("--settings")
    expect(r.returncode == 0, f"--settings gave {r.returncode}: {r.stderr}")
    window = s.wait_visible(e2e.SETTINGS_CAPTION)
    # Its designed place, 527 and 339 from the primary's corner, in physical pixels (the
    # window manager's frame may put the client a little lower).
    expect(abs(window["x"] - (PRIMARY[0] + 527)) <= 12 and abs(window["y"] - 339) <= 40,
           f"at scale {scale} the settings window is at ({window['x']}, {window['y']})")
    click = (window["x"] + 60, window["y"] + 20)
    s.right_click(*click)
    s.wait_popup_menu()
    menu = s.popup_menu()
    # At the pointer, or turned or pushed to stay on the screen's right edge.
    starts = (click[0], click[0] - menu["width"], PRIMARY[2] - menu["width"])
    expect(any(abs(menu["x"] - x) <= 4 for x in starts) and abs(menu["y"] - click[1]) <= 4,
           f"at scale {scale} the menu opened at ({menu['x']}, {menu['y']}), the pointer was "
           f"at {click}")
    s.key("Escape")
    e2e.wait_until(lambda: not s.popup_menu_open(), 10, "the menu to close")


def main():
    for scale in ("1", "2"):
        with LinuxSession(panel=False) as s:
            two_monitors(s)
            s.write_settings('"Flies"=dword:00000003')
            app = flies_start_at_the_primarys_centre(s, scale)
            settings_window_and_menu(s, scale)
            app.process.send_signal(signal.SIGTERM)
            expect(app.wait(15) == 0, "exit code after SIGTERM")


if __name__ == "__main__":
    e2e.main_guard(main)
