"""Roads by which a user could once hang the program, lose a setting or see a stream of
boxes: a close on the application's taskbar button, a typed fly count left by a click
elsewhere or by Enter, boxes that must hold the program's other windows, and a fly whose
layered updates fail."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zintara_e2e as e2e  # noqa: E402
from zintara_e2e import Session, expect  # noqa: E402

FLY = dict(cls="TForm", title_prefix="frmPngFly")
WM_LBUTTONDBLCLK, WM_RBUTTONUP = 0x203, 0x205


def choose(s: Session, caption: str):
    s.mouse_move(700, 250)
    s.post(e2e.WM_TRAYNOTIFY, 1, WM_RBUTTONUP, cls="TfrmMain")
    (menu,) = s.wait_windows(cls="#32768", visible=True, timeout=5)
    time.sleep(0.3)
    s.click(*e2e.menu_item_centres(menu)[caption])
    s.wait_windows(cls="#32768", visible=True, count=0, timeout=5)


def show_settings(s: Session) -> tuple[int, int]:
    """Shows the settings window; returns the screen point of the fly count's field."""
    s.post(e2e.WM_TRAYNOTIFY, 1, WM_LBUTTONDBLCLK, cls="TfrmMain")
    (main,) = s.wait_windows(cls="TfrmMain", visible=True, timeout=5)
    top = {c["text"]: c for c in s.children(hwnd=main["hwnd"])["children"]}
    group = top[" Settings "]
    (edit,) = [c for c in s.children(hwnd=group["hwnd"])["children"] if c["class"] == "Edit"]
    client = main["client"]
    return (client["x"] + group["rect"]["left"] + edit["rect"]["left"] + 10,
            client["y"] + group["rect"]["top"] + edit["rect"]["top"] + 10)


def field_text(s: Session) -> str:
    (main,) = s.windows(cls="TfrmMain")
    group = [c for c in s.children(hwnd=main["hwnd"])["children"] if c["text"] == " Settings "]
    (edit,) = [c for c in s.children(hwnd=group[0]["hwnd"])["children"] if c["class"] == "Edit"]
    return edit["text"]


def retype(s: Session, where, text: str):
    e2e.type_into_field(s, where, text, lambda: field_text(s))


def application_window_close(s: Session):
    """Once the settings window has been shown, the application's window has a taskbar
    button; its Close is the orderly end, not the loss of every window."""
    s.reg_add(e2e.SETTINGS_KEY, "Flies", "REG_DWORD", 2)
    app = s.start()
    s.wait_windows(count=2, visible=True, timeout=30, **FLY)
    e2e.wait_until(lambda: s.tray_icon_count() == 1, 10, "the tray icon")
    show_settings(s)
    s.wait_windows(cls="TApplication", title="Zintara", visible=True, timeout=5)
    s.post(e2e.WM_CLOSE, cls="TApplication", title="Zintara")
    code = app.wait(15)
    expect(code == 0, f"exit code {code} after a close of the application's window")
    expect(s.reg_values(e2e.SETTINGS_KEY) == {"OnTop": ("REG_DWORD", 1),
                                              "Startup": ("REG_DWORD", 1),
                                              "Flies": ("REG_DWORD", 2)},
           f"settings after the close: {s.reg_values(e2e.SETTINGS_KEY)}")
    expect(s.reg_query(e2e.RUN_KEY, e2e.RUN_VALUE) is not None, "no Run entry after the close")
    e2e.wait_until(lambda: s.tray_icon_count() == 0, 10, "the tray icon to go")


def typed_count_survives(s: Session):
    """A typed count outside 1..99 is settled only when the focus moves to another control
    of the window: not when another window takes the activation, nor when Enter presses OK.
    The whole text is read, however long."""
    s.reg_add(e2e.SETTINGS_KEY, "Flies", "REG_DWORD", 1)
    app = s.start()
    s.wait_windows(count=1, visible=True, timeout=30, **FLY)

    where = show_settings(s)
    retype(s, where, "150")
    choose(s, "Add fly")  # the new fly takes the activation from the settings window
    s.wait_windows(count=2, visible=True, timeout=10, **FLY)
    time.sleep(0.5)
    expect(field_text(s) == "150", f"leaving the window made the field {field_text(s)!r}")

    retype(s, where, "120")
    s.key("Return")
    s.wait_windows(cls="TfrmMain", visible=False, timeout=5)
    expect(field_text(s) == "120", f"Enter made the field {field_text(s)!r}")

    # Longer than any fixed buffer: the number shown is the number read.
    where = show_settings(s)
    long_text = "0" * 70 + "42"
    retype(s, where, long_text)
    choose(s, "Exit")
    code = app.wait(15)
    expect(code == 255, f"exit code {code} after Exit")
    flies = s.reg_query(e2e.SETTINGS_KEY, "Flies")
    expect(flies == ("REG_DWORD", 42), f"Flies saved as {flies} from {long_text!r}")

    # And the plain case: leaving for another control of the window does settle it.
    s.reg_add(e2e.SETTINGS_KEY, "Flies", "REG_DWORD", 1)
    app = s.start()
    s.wait_windows(count=1, visible=True, timeout=30, **FLY)
    where = show_settings(s)
    retype(s, where, "150")
    s.key("Tab")
    e2e.wait_until(lambda: field_text(s) == "99", 5, "150 to become 99 when the field is left")
    s.post(e2e.WM_CLOSEREQUEST, cls="TfrmMain")
    expect(app.wait(30) == 0, "exit code after the close message")
    expect(s.reg_query(e2e.SETTINGS_KEY, "Flies") == ("REG_DWORD", 99), "Flies not saved as 99")


def failing_updates(s: Session):
    """Flies whose layered updates the system refuses: one "No!!!!!" box, modal to the whole
    program; the flies go on and their windows still move where the flies walk."""
    s.reg_add(e2e.SETTINGS_KEY, "Flies", "REG_DWORD", 3)
    s.mouse_move(5, 5)
    app = s.start()
    flies = s.wait_windows(count=3, visible=True, timeout=30, **FLY)
    show_settings(s)
    for fly in flies:
        s.zdrive("layered-attributes", "--hwnd", fly["hwnd"])
    box = s.wait_message_box(caption="Zintara", timeout=20)
    expect(box["texts"] == ["No!!!!!"], f"box texts {box['texts']!r}")
    time.sleep(1)
    expect(len(s.message_boxes(caption="Zintara")) == 1, "more than one box")
    mine = [w for w in s.windows(pid=box["pid"]) if w["hwnd"] != box["hwnd"]]
    enabled = [w["class"] + " " + w["title"] for w in mine if w["enabled"]]
    expect(mine and not enabled, f"windows that still take input under the box: {enabled}")
    # Ticks wait under the box: nothing moves.
    before = {w["hwnd"]: w["rect"] for w in s.windows(**FLY)}
    time.sleep(1.5)
    after = {w["hwnd"]: w["rect"] for w in s.windows(**FLY)}
    expect(before == after, "flies moved while the box was open")

    s.press("OK", caption="Zintara")
    e2e.wait_until(lambda: all(w["enabled"] for w in s.windows(**FLY)), 5,
                   "the flies to take input again")
    # Every walking tick moves a fly's window, although no update reaches it. Windows whose
    # moves were lost with the updates would only move at a bounce, so always to a place at
    # the edge of the limits; these must be seen well inside them, away from the centre.
    area = s.metrics()["work_area"]
    width, height = area["right"] - area["left"], area["bottom"] - area["top"]
    centre = {(w["rect"]["left"], w["rect"]["top"]) for w in flies}
    seen = set()

    def walked():
        for w in s.windows(**FLY):
            x, y = w["rect"]["left"], w["rect"]["top"]
            inside = -10 < x and x + 40 < width - 10 and -10 < y and y + 40 < height - 10
            if inside and (x, y) not in centre:
                seen.add((x, y))
        return len(seen) >= 5

    e2e.wait_until(walked, 45, "the flies whose updates fail to move their windows step by step")
    time.sleep(1)
    expect(not s.message_boxes(caption="Zintara"), "a second box for the same cause")
    s.post(e2e.WM_CLOSEREQUEST, cls="TfrmMain")
    expect(app.wait(15) == 0, "exit code after the close message")


def main():
    with Session() as s:
        application_window_close(s)
        s.reset_state()
        typed_count_survives(s)
        s.reset_state()
        failing_updates(s)


if __name__ == "__main__":
    e2e.main_guard(main)
