"""The native program's start and orderly end: five flies at the centre of the screen, the
tray icon, SIGTERM, SIGINT and SIGHUP as the private close message (settings saved, exit
code 0), a stored value of the wrong type stopping the start, X11 whatever platform the
environment asks Qt for, and a walking fly's pace of 64 frames a second."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_e2e as e2e  # noqa: E402
from linux_e2e import E2EError, LinuxSession, expect  # noqa: E402

WORK_AREA = (1280, 800 - e2e.PANEL_HEIGHT)  # tint2 reserves its pixels at the bottom
# Frames a second that only a fly drawing at every tick reaches (64); one that skipped every
# other tick would draw 32.
PACE_SEEN = 48


def flies_at_centre(s: LinuxSession, centre):
    """Starts the program with the pointer on the centre: each new fly appears under it and
    freezes there. A fly whose first step beats the pointer's news is let go: try again."""
    s.mouse_move(centre[0] + e2e.FLY_BODY[0], centre[1] + e2e.FLY_BODY[1])
    for attempt in range(3):
        if os.path.exists(s.settings_file):
            os.remove(s.settings_file)
        app = s.start()
        flies = s.wait_flies(5)
        places = {(w["x"], w["y"]) for w in s.flies()}
        if places == {centre}:
            return app, flies
        e2e.log(f"attempt {attempt}: flies at {places}")
        app.process.send_signal(signal.SIGTERM)
        expect(app.wait(15) == 0, "exit code after SIGTERM")
    raise E2EError("never saw five flies at the centre")


def first_start(s: LinuxSession):
    centre = (s.size[0] // 2, s.size[1] // 2)
    app, flies = flies_at_centre(s, centre)
    expect(s.tray_icon_shown(), "no tray icon")
    expect(len({w["name"] for w in flies}) == 5, "fly names are not unique")
    for w in flies:
        expect((w["width"], w["height"]) == (e2e.FLY_SIZE,) * 2, f"fly size {w}")
        expect(w["name"][len(e2e.FLY_NAME):].isdigit(), f"fly name {w['name']}")
        props = s.xprop(w["id"], "_NET_WM_WINDOW_TYPE", "WM_HINTS")
        expect("_NET_WM_WINDOW_TYPE_UTILITY" in props, f"fly window type: {props}")
        expect("input or input focus: False" in props, f"a fly may take the focus: {props}")
    # On top: another program's window, raised over them, stays below every fly.
    ids = [w["id"] for w in flies]
    window, other = s.open_normal_window(centre[0] - 100, centre[1] - 100, 300, 250)
    s.raise_window(window)
    e2e.wait_until(lambda: all(s.flies_above(ids, window)), 10,
                   "every fly to stay above a raised normal window")
    other.process.terminate()
    other.wait(10)
    # No fly is in the taskbar or the pager: the window manager lists none, or each asks to
    # be left out.
    listed = s.client_list()
    skipped = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}
    for i in ids:
        expect(i not in listed or skipped <= s.net_wm_state(i),
               f"fly {i:#x} is listed with the state {s.net_wm_state(i)}")

    # Let go, they set off and stay within the work area's limits.
    s.mouse_move(2, 2)
    width, height = WORK_AREA
    # A fly may first idle in place (up to 139 ticks of up to 109 ms) and then wait out a
    # start delay of up to 6 s; on a loaded machine ticks come late too, so the wait is long
    # (it ends as soon as all five have moved).
    moved = set()
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline and len(moved) < 5:
        for w in s.flies():
            e2e.expect_within(w, width, height)
            if (w["x"], w["y"]) != centre:
                moved.add(w["name"])
        time.sleep(0.3)
    expect(len(moved) >= 4, f"only {len(moved)} of 5 flies left the centre in 40 s")

    app.process.send_signal(signal.SIGTERM)
    code = app.wait(15)
    expect(code == 0, f"exit code {code} after SIGTERM")
    values = s.settings()
    expect(values == {"OnTop": ("REG_DWORD", 1), "Startup": ("REG_DWORD", 1),
                      "Flies": ("REG_DWORD", 5)}, f"saved settings {values}")
    with open(s.autostart_file) as f:
        entry = f.read()
    expect(f"Exec={s.exe}" in entry.splitlines(), f"auto-start entry:\n{entry}")
    expect(not s.tray_icon_shown(), "the tray icon outlived the program")
    expect(not s.flies(visible=None), "fly windows outlived the program")


def wrong_type(s: LinuxSession, data: str, text: str):
    s.write_settings(f'"StartUp"="{data}"', '"Flies"=dword:00000002')
    with open(s.settings_file, "rb") as f:
        before = f.read()
    app = s.start()
    box = s.wait_visible("Application Error", timeout=20)
    expect(not s.flies(visible=None), "a fly appeared")
    expect(not s.tray_icon_shown(), "a tray icon appeared")
    s.xdotool("windowactivate", "--sync", box["id"])
    s.key("Return")
    code = app.wait(15)
    expect(code == 1, f"exit code {code} after a failed start")
    expect(text in app.output(), f"the program reported {app.output()!r}, not {text!r}")
    with open(s.settings_file, "rb") as f:
        expect(f.read() == before, "the failed start changed the settings file")


def tray_comes_later(s: LinuxSession):
    """No tray at the start: the icon appears once a panel with a tray does."""
    s.write_settings('"Flies"=dword:00000001')
    app = s.start()
    s.wait_flies(1)
    expect(not s.tray_icon_shown(), "a tray icon without a tray")
    s.start_panel()
    s.tray_icon(timeout=15)
    app.process.send_signal(signal.SIGTERM)
    expect(app.wait(15) == 0, "exit code after SIGTERM")


def ends_in_order(s: LinuxSession, sig: signal.Signals):
    """The signals a terminal or the session sends end the program as its close message
    does: the settings saved (the file held only the count), exit code 0."""
    s.write_settings('"Flies"=dword:00000002')
    app = s.start()
    s.wait_flies(2)
    app.process.send_signal(sig)
    code = app.wait(15)
    expect(code == 0, f"exit code {code} after {sig.name}")
    values = s.settings()
    expect(values == {"Flies": ("REG_DWORD", 2), "OnTop": ("REG_DWORD", 1),
                      "Startup": ("REG_DWORD", 1)}, f"saved settings after {sig.name}: {values}")
    expect(os.path.exists(s.autostart_file), f"no auto-start entry after {sig.name}")
    expect(not s.flies(visible=None), f"fly windows outlived the program after {sig.name}")


def x11_whatever_the_environment(s: LinuxSession):
    """A session that asks Qt for Wayland still gets the program on X11 (XWayland there),
    where a program may place its windows."""
    s.write_settings('"Flies"=dword:00000001')
    app = s.start(env=dict(s.env, QT_QPA_PLATFORM="wayland",
                                WAYLAND_DISPLAY="zintara-e2e-nowhere"))
    e2e.wait_until(lambda: not app.running or s.flies(), 20, "a fly, or the program's end")
    expect(app.running, f"asked for Wayland, the program ended: {app.output()!r}")
    s.wait_flies(1)
    app.process.send_signal(signal.SIGTERM)
    expect(app.wait(15) == 0, "exit code after SIGTERM")


def walking_pace(s: LinuxSession):
    """A walking fly draws a frame at every tick of the 64-a-second timer clock. It also
    idles and pauses: the best one-second stretch of a few counts the walk alone."""
    s.write_settings('"Flies"=dword:00000001')
    s.mouse_move(2, 2)
    app = s.start()
    s.wait_flies(1)
    samples = []
    best = 0.0
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline and best < PACE_SEEN:
        samples.append((time.monotonic(), s.frames_drawn(app)))
        for t0, f0 in samples:
            if samples[-1][0] - t0 < 1.0:
                break
            best = max(best, (samples[-1][1] - f0) / (samples[-1][0] - t0))
        samples = [(t, f) for t, f in samples if samples[-1][0] - t < 1.5]
        time.sleep(0.1)
    e2e.log(f"figure: best frames per second of one walking fly: {best:.1f}")
    expect(best >= PACE_SEEN, f"a walking fly drew at most {best:.1f} frames a second, not 64")
    app.process.send_signal(signal.SIGTERM)
    expect(app.wait(15) == 0, "exit code after SIGTERM")


def main():
    with LinuxSession() as s:
        first_start(s)
        wrong_type(s, "1", "Invalid data type for 'StartUp'")
        wrong_type(s, "True", "Failed to get data for 'StartUp'")
        for sig in (signal.SIGINT, signal.SIGHUP):
            ends_in_order(s, sig)
    with LinuxSession(panel=False) as s:
        tray_comes_later(s)
        x11_whatever_the_environment(s)
        walking_pace(s)


if __name__ == "__main__":
    e2e.main_guard(main)
