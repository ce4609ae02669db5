"""The native program's tray icon, menu, settings window and single instance, used the way a
person would: clicks on the icon in the panel's tray, the menu opening at the pointer and
chosen with the keyboard, the desktop entry's actions, a second start, mistaken options,
typing and the arrow keys in the settings window, and the flies' roaming at 192 dpi."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_e2e as e2e  # noqa: E402
from linux_e2e import LinuxSession, expect  # noqa: E402

# The menu as shown: Settings, Add fly, Add 5 flies, Close all flies, About..., Exit (the
# separators are skipped by the arrow keys). Down n times from the top picks item n.
SETTINGS, ADD_FLY, ADD_5, CLOSE_ALL, ABOUT, EXIT = range(1, 7)
HOME_PAGE = "http://www.zintara.example/rj/"
# How far a menu's corner may lie from the pointer that opened it (Qt's frame and rounding).
MENU_SLACK = 4
# How far from the centre a roaming fly goes in a minute, and a fly confined to a work area
# half the display's size never does, right or down.
ROAMED = 200
# Options the program does not know, or not together: each row a command line.
BAD_OPTIONS = (["--add"], ["settings"], ["--exit", "--about"], ["--bogus"], ["-s"], [""])


def expect_menu_at(s: LinuxSession, point):
    """The open menu starts at the pointer, along each axis, or where it was turned or pushed
    to stay within the work area: it ends at the pointer or at the work area's far edge."""
    menu = s.popup_menu()
    expect(menu, "no menu is open")
    area = (s.size[0], s.size[1] - (e2e.PANEL_HEIGHT if s.panel else 0))
    for axis, (start, size) in enumerate(((menu["x"], menu["width"]),
                                          (menu["y"], menu["height"]))):
        p, end = point[axis], area[axis]
        allowed = (p, min(p, end) - size, end - size)
        expect(any(abs(start - a) <= MENU_SLACK for a in allowed),
               f"the menu at {menu['x']},{menu['y']} ({menu['width']}x{menu['height']}) did not "
               f"open at the pointer {point[0]},{point[1]}")


def choose(s: LinuxSession, item: int):
    """Right click on the tray icon, then the item, with the arrow keys and Enter."""
    icon = s.open_tray_menu()
    expect_menu_at(s, icon)
    s.key(*(["Down"] * item), "Return")
    e2e.wait_until(lambda: not s.popup_menu_open(), 10, "the menu to close")


def fly_count(s: LinuxSession, count: int, what: str, timeout: float = 10):
    e2e.wait_until(lambda: len(s.flies(visible=None)) == count, timeout,
                   f"{count} fly windows after {what}")


def settings_window(s: LinuxSession, shown: bool = True, timeout: float = 5):
    name = "^" + e2e.SETTINGS_CAPTION + "$"
    e2e.wait_until(lambda: bool(s.visible_ids(name)) == shown, timeout,
                   f"the settings window {'shown' if shown else 'hidden'}")
    return s.window_named(e2e.SETTINGS_CAPTION)


def press_ok(s: LinuxSession):
    window = settings_window(s)
    s.xdotool("windowactivate", "--sync", window["id"])
    s.key("Return")
    settings_window(s, shown=False)


def covered_by_a_raised_window(s: LinuxSession, covered: bool, what: str):
    """Another program's window, raised (activated) over the flies: below every fly that is
    on top, above every one that is not."""
    window, other = s.open_normal_window(340, 200, 600, 400)
    ids = [w["id"] for w in s.flies()]
    s.raise_window(window)
    e2e.wait_until(lambda: s.flies_above(ids, window) == [not covered] * len(ids), 10, what)
    other.process.terminate()
    other.wait(10)


def tray_and_menu(s: LinuxSession, app):
    fly_count(s, 1, "the start")
    icon = s.tray_icon()
    s.click(*icon)
    time.sleep(1.0)
    expect(not s.visible_ids("^" + e2e.SETTINGS_CAPTION + "$"), "a single click showed settings")
    s.double_click(*icon)
    settings_window(s)
    press_ok(s)

    choose(s, ADD_FLY)
    fly_count(s, 2, "Add fly")
    choose(s, ADD_5)
    fly_count(s, 7, "Add 5 flies")
    # The command makes each new fly topmost: another program's window raised over them
    # stays below every one.
    covered_by_a_raised_window(s, False, "every fly added from the menu to stay on top")
    choose(s, CLOSE_ALL)
    fly_count(s, 0, "Close all flies")
    choose(s, ABOUT)
    e2e.wait_until(lambda: s.opened_pages() == [HOME_PAGE], 10, "About... to open the home page")
    choose(s, SETTINGS)
    settings_window(s)
    press_ok(s)
    # Six items: the seventh step down wraps round to Settings.
    choose(s, EXIT + 1)
    settings_window(s)
    press_ok(s)
    expect(app.process.poll() is None, "the program ended")


def second_start_and_actions(s: LinuxSession, app):
    r = s.run()
    expect(r.returncode == 0, f"a second start gave {r.returncode}: {r.stderr}")
    settings_window(s)
    press_ok(s)
    actions = s.desktop_actions()
    expect(set(actions) >= {"Settings", "AddFly", "AddFiveFlies", "CloseAllFlies", "About",
                            "Exit"}, f"desktop actions {sorted(actions)}")
    for name, count in (("AddFly", 1), ("AddFiveFlies", 6), ("CloseAllFlies", 0)):
        r = s.run(*actions[name][1:])
        expect(r.returncode == 0, f"{name} gave {r.returncode}: {r.stderr}")
        fly_count(s, count, name)
    expect(len(s.apps) == 1 and app.process.poll() is None, "a second program is running")


def window_geometry(s: LinuxSession):
    s.run("--settings")
    window = settings_window(s)
    expect((window["width"], window["height"]) == (280, 169), f"client area {window}")
    extents = s.xprop(window["id"], "_NET_FRAME_EXTENTS").split("=")[-1]
    left, _, top, _ = (int(v) for v in extents.split(","))
    expect((window["x"] - left, window["y"] - top) == (527, 339),
           f"the window's corner is at {window['x'] - left},{window['y'] - top}")
    hints = s.xprop(window["id"], "WM_NORMAL_HINTS", "_NET_WM_ICON", "WM_NAME")
    expect("minimum size: 280 by 169" in hints and "maximum size: 280 by 169" in hints,
           f"the window can be resized: {hints}")
    expect('WM_NAME(STRING) = "Zintara 1.3"' in hints or '"Zintara 1.3"' in hints,
           f"caption: {hints}")
    expect("16 by 16" in hints or "width 16" in hints or "_NET_WM_ICON(CARDINAL)" in hints,
           f"no window icon: {hints}")
    s.screenshot("settings_window.png")
    # A right click on the window opens the tray's menu.
    before = len(s.flies(visible=None))
    click = (window["x"] + 240, window["y"] + 20)
    s.right_click(*click)
    s.wait_popup_menu()
    expect_menu_at(s, click)
    s.key(*(["Down"] * ADD_FLY), "Return")
    fly_count(s, before + 1, "Add fly from the settings window's menu")
    # The link and the picture button, where the layout puts them.
    x, y = window["x"], window["y"]
    s.click(x + 8 + 40, y + 144 + 6)
    e2e.wait_until(lambda: s.opened_pages()[-1:] == [HOME_PAGE], 10, "the link's page")
    s.click(x + 136 + 26, y + 136 + 12)
    e2e.wait_until(lambda: s.opened_pages()[-1:] == [HOME_PAGE + "zintaralikeit.html"], 10,
                   "the Like button's page")


def typing_into_settings(s: LinuxSession, app):
    """Tab reaches the hidden Button1 first, Enter presses it (a fly); the check box and the
    spin field follow; Enter presses OK without clamping, Exit saves what was typed."""
    window = settings_window(s)
    before = len(s.flies(visible=None))
    s.xdotool("windowactivate", "--sync", window["id"])
    s.key("Tab", "Return")
    fly_count(s, before + 1, "Enter on Button1")
    s.key("Tab", "space", "Tab", "Tab", "ctrl+a")
    s.type_text("150x")
    s.key("Return")
    settings_window(s, shown=False)
    covered_by_a_raised_window(s, True, "a raised window to cover every fly after OK")
    r = s.run(*s.desktop_actions()["Exit"][1:])
    expect(r.returncode == 0, f"the Exit action gave {r.returncode}")
    code = app.wait(15)
    expect(code == 255, f"exit code {code} after Exit")
    values = s.settings()
    expect(values == {"OnTop": ("REG_DWORD", 0), "Startup": ("REG_DWORD", 1),
                      "Flies": ("REG_DWORD", 150)}, f"saved settings {values}")


def clamp_on_leaving_the_field(s: LinuxSession):
    """0 typed, then Tab: the field shows 1. "Load on startup" off removes the entry."""
    s.write_settings('"Flies"=dword:00000001')
    app = s.start("--settings")
    window = settings_window(s, timeout=20)
    s.xdotool("windowactivate", "--sync", window["id"])
    s.key("Tab", "Tab", "Tab", "space", "Tab", "ctrl+a")
    s.type_text("0")
    s.key("Tab", "Return")
    settings_window(s, shown=False)
    app.process.send_signal(signal.SIGTERM)
    expect(app.wait(15) == 0, "exit code after SIGTERM")
    values = s.settings()
    expect(values == {"OnTop": ("REG_DWORD", 1), "Startup": ("REG_DWORD", 0),
                      "Flies": ("REG_DWORD", 1)}, f"saved settings {values}")
    expect(not os.path.exists(s.autostart_file), "the auto-start entry is still there")


def arrow_keys(s: LinuxSession, key: str, count: int):
    """Up and Down in the spin field step the count from the stored 2; OK, then the end,
    saves it."""
    s.write_settings('"Flies"=dword:00000002')
    app = s.start("--settings")
    window = settings_window(s, timeout=20)
    s.xdotool("windowactivate", "--sync", window["id"])
    s.key("Tab", "Tab", "Tab", "Tab", key, "Return")
    settings_window(s, shown=False)
    app.process.send_signal(signal.SIGTERM)
    expect(app.wait(15) == 0, "exit code after SIGTERM")
    flies = s.settings().get("Flies")
    expect(flies == ("REG_DWORD", count), f"{key} in the field from 2 saved {flies}, not {count}")


def bad_options(s: LinuxSession, args: list[str]):
    """A mistaken command line is told so with the usage, exit code 2, and starts nothing."""
    r = s.run(*args)
    expect(r.returncode == 2, f"zintara {args} gave exit code {r.returncode}, not 2")
    expect("Usage: zintara" in r.stderr, f"zintara {args} printed no usage: {r.stderr!r}")
    expect(not s.flies(visible=None) and not s.tray_icon_shown(), f"zintara {args} started")


def nothing_running(s: LinuxSession):
    for option in ("--exit", "--close-all-flies"):
        r = s.run(option)
        expect(r.returncode == 0, f"{option} with nothing running gave {r.returncode}")
    time.sleep(0.5)
    expect(not s.flies(visible=None) and not s.tray_icon_shown(), "a program started")


def scaled_window(s: LinuxSession):
    """At 192 dpi the 96-dpi layout doubles; the window's corner stays where the design puts
    it, in the display's own pixels."""
    s.write_settings('"Flies"=dword:00000001')
    app = s.start("--settings")
    window = settings_window(s, timeout=20)
    expect((window["width"], window["height"]) == (560, 338), f"client area at 192 dpi {window}")
    extents = s.xprop(window["id"], "_NET_FRAME_EXTENTS").split("=")[-1]
    left, _, top, _ = (int(v) for v in extents.split(","))
    # Qt places windows on its own grid, two pixels wide at this factor: 527 and 339 go to
    # a neighbour.
    corner = (window["x"] - left, window["y"] - top)
    expect(abs(corner[0] - 527) <= 1 and abs(corner[1] - 339) <= 1,
           f"the window's corner is at {corner} at 192 dpi")
    (fly,) = s.flies()
    expect((fly["width"], fly["height"]) == (e2e.FLY_SIZE,) * 2,
           f"a fly is not {e2e.FLY_SIZE} pixels at 192 dpi: {fly}")
    s.screenshot("settings_window_192dpi.png")
    app.process.send_signal(signal.SIGTERM)
    expect(app.wait(15) == 0, "exit code after SIGTERM")


def roaming_at_192dpi(s: LinuxSession):
    """At 192 dpi the work area is still the whole display, in its own pixels: the flies walk
    from the centre to its right and bottom parts and stay within its limits. (With the work
    area's size halved, a fly starting outside it would only be pushed up and left.)"""
    s.write_settings('"Flies"=dword:00000005')
    s.mouse_move(2, 2)
    app = s.start()
    s.wait_flies(5)
    width, height = s.size
    centre = (width // 2, height // 2)
    right = down = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and not (right and down):
        for w in s.flies():
            e2e.expect_within(w, width, height)
            x, y = w["x"], w["y"]
            right = right or (x >= centre[0] + ROAMED and (x, y))
            down = down or (y >= centre[1] + ROAMED and (x, y))
        time.sleep(0.3)
    expect(right and down, f"in 60 s no fly went {ROAMED} pixels right of the centre ({right}) "
           f"and below it ({down}) at 192 dpi")
    app.process.send_signal(signal.SIGTERM)
    expect(app.wait(15) == 0, "exit code after SIGTERM")


def main():
    with LinuxSession(dpi=192, panel=False) as s:
        scaled_window(s)
        roaming_at_192dpi(s)
    with LinuxSession() as s:
        nothing_running(s)
        for args in BAD_OPTIONS:
            bad_options(s, args)
        s.write_settings('"Flies"=dword:00000001')
        app = s.start()
        tray_and_menu(s, app)
        second_start_and_actions(s, app)
        window_geometry(s)
        typing_into_settings(s, app)
        clamp_on_leaving_the_field(s)
        for key, count in (("Up", 3), ("Down", 1)):
            arrow_keys(s, key, count)
        # Exit from the menu ends the program with 255.
        s.write_settings('"Flies"=dword:00000001')
        app = s.start()
        fly_count(s, 1, "the start")
        choose(s, EXIT)
        expect(app.wait(15) == 255, "exit code after Exit from the menu")


if __name__ == "__main__":
    e2e.main_guard(main)
