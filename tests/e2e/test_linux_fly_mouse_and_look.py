"""A fly of the native program under the real mouse, with and without a compositor: it
freezes while the mouse moves over it and a double click hides it, but not the wheel's,
nor one while a box is open; a double click on a transparent corner goes through, one on
its shadow hides it (with a compositor). Over a known backdrop, without a compositor its
shape is cut from its alpha (no dark fringe, no black shadow); once a compositor runs it
blends exactly; when the compositor goes, the cut shape comes back."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_e2e as e2e  # noqa: E402
from linux_e2e import E2EError, LinuxSession, expect  # noqa: E402

CHECKER = [(232, 192, 64), (32, 80, 176)]
CELL = 16
# Points of the fly's window: its shadow, half transparent (alpha 1..79) in every frame, and a
# corner that is fully transparent in every frame.
SHADOW = (26, 43)
CLEAR = (1, 1)
BOX_CAPTION = "Zintara"


def at(fly_corner, point):
    return fly_corner[0] + point[0], fly_corner[1] + point[1]


def caught_fly(s: LinuxSession, centre):
    """One fly, frozen under the pointer where it appeared. A fly whose start delay runs out
    before the pointer's news arrives walks off: try again."""
    body = at(centre, e2e.FLY_BODY)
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
    body = at(centre, e2e.FLY_BODY)
    # Without a freeze a fly leaves within its start delay (at most 6 s).
    s.jiggle(*body, 7)
    (now,) = s.flies()
    expect((now["x"], now["y"]) == centre, f"the fly moved under a moving mouse: {now}")
    # A transparent corner lets the mouse through: a double click there does not reach it.
    s.double_click(*at(centre, CLEAR))
    time.sleep(0.5)
    expect(s.flies(), "a double click on a transparent corner hid the fly")
    # The wheel's notches are buttons too, but two quick ones are no double click.
    for button in (4, 5):
        s.click(*body, button=button, repeat=2)
        time.sleep(0.5)
        expect(s.flies(), f"two quick turns of the wheel (button {button}) hid the fly")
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
    body = at(centre, e2e.FLY_BODY)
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


def hidden_by_its_shadow(s: LinuxSession, centre):
    """With a compositor the whole window is drawn, and the mouse reaches what is not fully
    transparent: a double click on the transparent corner goes through, one on the faint
    shadow hides the fly."""
    s.start_compositor()
    app, fly = caught_fly(s, centre)
    s.double_click(*at(centre, CLEAR))
    time.sleep(0.5)
    expect(s.flies(), "with a compositor, a double click on a transparent corner hid the fly")
    s.double_click(*at(centre, SHADOW))
    e2e.wait_until(lambda: not s.flies(), 5, "the fly to vanish after a double click on its shadow")
    app.process.send_signal(signal.SIGTERM)
    expect(app.wait(15) == 0, "exit code")


def box_holds_the_flies(s: LinuxSession, centre):
    """While a box is open no fly takes input: a double click does not hide one. The box is
    the error of an Exit whose save fails (a folder where the settings file belongs), chosen
    from the settings window's menu; the program ends once the box is answered."""
    app, fly = caught_fly(s, centre)
    os.remove(s.settings_file)
    os.mkdir(s.settings_file)
    r = s.run("--settings")
    expect(r.returncode == 0, f"--settings gave {r.returncode}: {r.stderr}")
    window = s.wait_visible(e2e.SETTINGS_CAPTION)
    # A right click on the window opens the tray's menu; Exit is its last item.
    s.right_click(window["x"] + 240, window["y"] + 20)
    s.wait_popup_menu()
    s.key("Up", "Return")
    box = s.wait_visible(BOX_CAPTION, timeout=20)
    expect(app.running, "the program ended before its box was answered")
    # Ticks wait under the box: the fly stands where it was when the box opened.
    (fly,) = s.flies()
    s.double_click(*e2e.body(fly))
    time.sleep(1.0)
    expect(s.flies(), "a double click hid a fly while a box was open")
    s.xdotool("windowactivate", "--sync", box["id"])
    s.key("Return")
    expect(app.wait(15) == 255, "exit code after Exit")
    expect("Failed to set data for 'OnTop'" in app.output(), f"stderr: {app.output()!r}")
    os.rmdir(s.settings_file)


def main():
    with LinuxSession(panel=False) as s:
        centre = (s.size[0] // 2, s.size[1] // 2)
        s.write_settings('"Flies"=dword:00000001')
        frozen_and_hidden(s, centre)
        box_holds_the_flies(s, centre)
        s.write_settings('"Flies"=dword:00000001')
        # With a compositor the input region alone, not the outline, lets the mouse through.
        s.start_compositor()
        frozen_and_hidden(s, centre)
        s.stop_compositor()
        looks(s, centre)
        hidden_by_its_shadow(s, centre)


if __name__ == "__main__":
    e2e.main_guard(main)
