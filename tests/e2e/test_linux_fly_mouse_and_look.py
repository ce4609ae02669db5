"""A fly of the native program under the real mouse, with and without a compositor: it
freezes while the mouse moves over it, a double click on a transparent corner goes through
and one on its body hides it. Over a known backdrop, without a compositor its shape is
cut from its alpha (no dark fringe, no black shadow); once a compositor runs it blends
exactly; when the compositor goes, the cut shape comes back."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_e2e as e2e  # noqa: E402
from linux_e2e import E2EError, LinuxSession, expect  # noqa: E402

CHECKER = [(232, 192, 64), (32, 80, 176)]
CELL = 16


def caught_fly(s: LinuxSession, centre):
    """One fly, frozen under the pointer where it appeared. A fly whose start delay runs out
    before the pointer's news arrives walks off: try again."""
    body = (centre[0] + 28, centre[1] + 28)
    for attempt in range(4):
        s.mouse_move(*body)
        app = s.start()
        (fly,) = s.wait_flies(1)
        s.jiggle(*body, 0.6)
        (fly,) = s.flies()
        if (fly["x"], fly["y"]) == centre:
            return app, fly
        e2e.log(f"attempt {attempt}: the fly set off before the mouse reached it")
        app.process.send_signal(signal.SIGTERM)
        expect(app.wait(15) == 0, "exit code")
    raise E2EError("never caught a fly at the centre")


def frozen_and_hidden(s: LinuxSession, centre):
    app, fly = caught_fly(s, centre)
    body = (centre[0] + 28, centre[1] + 28)
    # Without a freeze a fly leaves within its start delay (at most 6 s).
    s.jiggle(*body, 7)
    (now,) = s.flies()
    expect((now["x"], now["y"]) == centre, f"the fly moved under a moving mouse: {now}")
    # A transparent corner lets the mouse through: a double click there does not reach it.
    s.double_click(centre[0] + 1, centre[1] + 1)
    time.sleep(0.5)
    expect(s.flies(), "a double click on a transparent corner hid the fly")
    s.double_click(*body)
    e2e.wait_until(lambda: not s.flies(), 5, "the fly to vanish after a double click")
    expect(len(s.flies(visible=None)) == 1, "the double click destroyed the window")
    app.process.send_signal(signal.SIGTERM)
    expect(app.wait(15) == 0, "exit code")


def sprite_pixels():
    sprite = LinuxSession.raw_pixels(os.path.join(e2e.SPRITES, "1_1.png"), "", "rgba")
    expect(len(sprite) == 60 * 60 * 4, "sprite size")
    return sprite


def compare(seen: bytes, x0: int, y0: int, blended: bool) -> int:
    """The largest channel difference from what must show: the exact blend of the
    premultiplied sprite over the checkerboard, or without a compositor the premultiplied
    colour where alpha >= 128 and the backdrop elsewhere."""
    sprite = sprite_pixels()
    worst = 0
    for i in range(3600):
        x, y = x0 + i % 60, y0 + i // 60
        below = CHECKER[((x // CELL) + (y // CELL)) % 2]
        a = sprite[i * 4 + 3]
        for c in range(3):
            premultiplied = sprite[i * 4 + c] * a // 255
            if blended:
                expected = premultiplied + below[c] * (255 - a) // 255
            else:
                expected = premultiplied if a >= 128 else below[c]
            got = seen[i * 3 + c]
            if not blended and abs(got - expected) > 1:
                raise E2EError(f"pixel {i % 60},{i // 60} (alpha {a}) shows {got} in channel "
                               f"{c}, not {expected}: a fringe or a shadow without compositor")
            if a == 0 and got != below[c]:
                raise E2EError(f"pixel {i % 60},{i // 60} (alpha 0) shows {got}, not {below[c]}")
            worst = max(worst, abs(got - expected))
    return worst


def looks(s: LinuxSession, centre):
    s.start_backdrop(CELL, CHECKER)
    app, fly = caught_fly(s, centre)
    body = (centre[0] + 28, centre[1] + 28)
    x0, y0 = centre

    s.jiggle(*body, 0.5)
    shot = s.screenshot("fly_without_compositor.png")
    compare(s.raw_pixels(shot, f"60x60+{x0}+{y0}", "rgb"), x0, y0, blended=False)

    s.start_compositor()
    s.jiggle(*body, 1.0)
    shot = s.screenshot("fly_with_compositor.png")
    worst = compare(s.raw_pixels(shot, f"60x60+{x0}+{y0}", "rgb"), x0, y0, blended=True)
    e2e.log(f"figure: largest channel difference from the exact blend: {worst}")
    expect(worst <= 3, f"a pixel differs from the blend by {worst}")

    s.stop_compositor()
    s.jiggle(*body, 1.0)
    shot = s.screenshot("fly_after_compositor.png")
    compare(s.raw_pixels(shot, f"60x60+{x0}+{y0}", "rgb"), x0, y0, blended=False)
    (now,) = s.flies()
    expect((now["x"], now["y"]) == centre, "the fly left the centre while being looked at")
    app.process.send_signal(signal.SIGTERM)
    expect(app.wait(15) == 0, "exit code")


def main():
    with LinuxSession(panel=False) as s:
        centre = (s.size[0] // 2, s.size[1] // 2)
        s.write_settings('"Flies"=dword:00000001')
        frozen_and_hidden(s, centre)
        # With a compositor the input region alone, not the outline, lets the mouse through.
        s.start_compositor()
        frozen_and_hidden(s, centre)
        s.stop_compositor()
        looks(s, centre)


if __name__ == "__main__":
    e2e.main_guard(main)
