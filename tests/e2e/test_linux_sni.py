"""The native program under a StatusNotifierItem host (KDE Plasma, GNOME's AppIndicator
extension, XFCE's status tray, waybar), played by a watcher of the test's own on a private
session bus, and a host's calls made over the bus as a panel makes them: the item registers,
its menu is exported over dbusmenu as the program shows it, choosing an item there runs its
command, the item's activation shows the settings window, a middle click does nothing; while
a box is open the exported menu offers nothing. Then an XEmbed tray (tint2) on a desktop
that has a session bus but no watcher: the program's own menu, and only that one."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_e2e as e2e  # noqa: E402
from linux_e2e import LinuxSession, expect  # noqa: E402

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"
# What the menu shows: the visible items in order, "-" for a separator.
SHOWN = ["Settings", "-", "Add fly", "Add 5 flies", "Close all flies", "-", "About...", "Exit"]


def host_label(label: str) -> str:
    """A dbusmenu label as a host shows it: "__" is an underscore, a single one marks the
    mnemonic and is not shown."""
    return "\0".join(part.replace("_", "") for part in label.split("__")).replace("\0", "_")


def registrations(watcher) -> list[tuple[str, str, str]]:
    """(event, bus name, object path) for each line the watcher wrote."""
    events = []
    for line in watcher.output().split("\n"):
        words = line.split()
        if len(words) == 3 and words[0] in ("registered", "unregistered"):
            events.append(tuple(words))
    return events


def wait_registered(watcher, count: int = 1) -> tuple[str, str]:
    """The newest of `count` registrations, once the watcher has seen them."""
    def registered():
        items = [(name, path) for event, name, path in registrations(watcher)
                 if event == "registered"]
        return items[count - 1] if len(items) >= count else None

    return e2e.wait_until(registered, 20, f"registration {count} of the program's item")


class Item:
    """The program's StatusNotifierItem as a host sees it over the bus."""

    def __init__(self, s: LinuxSession, name: str, path: str):
        import dbus

        self.dbus = dbus
        self.name = name
        self.object = s.bus().get_object(name, path, introspect=False)
        self.menu_path = str(self.property("Menu"))
        expect(self.menu_path not in ("", "/", "/NO_DBUSMENU"),
               f"the item exports no menu (Menu is {self.menu_path!r})")
        self.menu = s.bus().get_object(name, self.menu_path, introspect=False)

    def property(self, name: str):
        return self.object.Get(ITEM, name, dbus_interface=PROPERTIES)

    def call(self, method: str, x: int = 0, y: int = 0) -> None:
        getattr(self.object, method)(self.dbus.Int32(x), self.dbus.Int32(y), dbus_interface=ITEM)

    def layout(self) -> list[dict]:
        """The menu's top-level entries, as a host reads them before it shows the menu."""
        dbus = self.dbus
        self.menu.AboutToShow(dbus.Int32(0), dbus_interface=MENU)
        _, root = self.menu.GetLayout(dbus.Int32(0), dbus.Int32(-1),
                                      dbus.Array([], signature="s"), dbus_interface=MENU)
        entries = []
        for child in root[2]:
            props = {str(k): v for k, v in child[1].items()}
            entries.append({
                "id": int(child[0]),
                "shown": "-" if props.get("type") == "separator"
                         else host_label(str(props.get("label", ""))),
                "visible": bool(props.get("visible", True)),
                "enabled": bool(props.get("enabled", True)),
                "children": len(child[2]),
            })
        return entries

    def click(self, caption: str) -> None:
        """Chooses an item of the exported menu as a host does when the user clicks it."""
        dbus = self.dbus
        ids = [e["id"] for e in self.layout() if e["shown"] == caption]
        expect(len(ids) == 1, f"the exported menu has {len(ids)} items {caption!r}")
        self.menu.Event(dbus.Int32(ids[0]), "clicked", dbus.Int32(0, variant_level=1),
                        dbus.UInt32(int(time.time())), dbus_interface=MENU)


def fly_count(s: LinuxSession, count: int, what: str, timeout: float = 15):
    e2e.wait_until(lambda: len(s.flies(visible=None)) == count, timeout,
                   f"{count} fly windows after {what}")


def settings_shown(s: LinuxSession) -> bool:
    return bool(s.visible_ids("^" + e2e.SETTINGS_CAPTION + "$"))


def close_settings(s: LinuxSession):
    window = s.window_named(e2e.SETTINGS_CAPTION)
    s.xdotool("windowactivate", "--sync", window["id"])
    s.key("Return")
    e2e.wait_until(lambda: not settings_shown(s), 10, "the settings window to close")


def nothing_happens(s: LinuxSession, flies: int, what: str, seconds: float = 2.0):
    """For a while: no settings window, no menu, and still `flies` fly windows."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        expect(not settings_shown(s), f"{what} showed the settings window")
        expect(not s.popup_menu_open(), f"{what} opened a menu")
        now = len(s.flies(visible=None))
        expect(now == flies, f"{what} changed the flies: {now} fly windows, not {flies}")
        time.sleep(0.2)


def exported_menu(s: LinuxSession, watcher, app):
    fly_count(s, 5, "the start")
    name, path = wait_registered(watcher)
    item = Item(s, name, path)
    entries = item.layout()
    # Hidden items are not exported at all, not merely marked invisible.
    expect([e["shown"] for e in entries] == SHOWN and all(e["visible"] for e in entries),
           f"the exported menu shows {entries}")
    expect(all(e["enabled"] and not e["children"] for e in entries),
           f"an exported item is disabled or has a submenu: {entries}")

    item.click("Add fly")
    fly_count(s, 6, "Add fly chosen over the bus")
    e2e.wait_until(lambda: all("_NET_WM_STATE_ABOVE" in s.net_wm_state(w["id"])
                               for w in s.flies()), 10, "the added fly to be above the others")

    # A left click on the item: what a double click on the icon does elsewhere.
    item.call("Activate", 600, 790)
    e2e.wait_until(lambda: settings_shown(s), 10, "the settings window after Activate")
    close_settings(s)
    # The middle button.
    item.call("SecondaryActivate", 600, 790)
    nothing_happens(s, 6, "SecondaryActivate")
    # Only a host that cannot draw the exported menu asks the item for one: the program's own.
    s.mouse_move(640, 400)
    item.call("ContextMenu", 640, 400)
    s.wait_popup_menu()
    s.key("Escape")
    e2e.wait_until(lambda: not s.popup_menu_open(), 10, "the program's menu to close")
    expect(len(s.flies(visible=None)) == 6 and app.running, "the menu's Escape did something")
    return item


def watcher_restarts(s: LinuxSession, watcher):
    """A panel that restarts: the item registers with the new watcher, its menu still there."""
    watcher.process.terminate()
    watcher.wait(10)
    watcher = s.start_watcher()
    name, path = wait_registered(watcher)
    item = Item(s, name, path)
    expect([e["shown"] for e in item.layout()] == SHOWN, "the menu after the watcher's restart")
    return watcher, item


def menu_during_a_box(s: LinuxSession, watcher, app):
    """Exit whose save fails: the program puts its icon back (a new item), tells the failure
    in a box and ends once it is closed; while the box is open the exported menu offers
    nothing."""
    if os.path.exists(s.settings_file):
        os.remove(s.settings_file)
    os.makedirs(s.settings_file)
    before = len(registrations(watcher))
    Item(s, *wait_registered(watcher)).click("Exit")
    box = s.wait_visible("Zintara", timeout=20)
    expect(app.running, "the program ended before its box was answered")
    e2e.wait_until(lambda: len([r for r in registrations(watcher)[before:]
                                if r[0] == "registered"]) == 1, 20,
                   "the item put back after the failed save")
    item = Item(s, *wait_registered(watcher, 2))
    entries = item.layout()
    expect([e["shown"] for e in entries] == SHOWN
           and not any(e["enabled"] for e in entries if e["shown"] != "-"),
           f"while the box is open the exported menu shows {entries}")
    item.click("Add fly")
    nothing_happens(s, 6, "Add fly while the box is open")
    expect(app.running, "the program ended before its box was answered")

    s.xdotool("windowactivate", "--sync", box["id"])
    s.key("Return")
    code = app.wait(15)
    expect(code == 255, f"exit code {code} after Exit")
    e2e.wait_until(lambda: registrations(watcher)[-1][0] == "unregistered", 10,
                   "the item to go with the program")
    expect(os.path.isdir(s.settings_file), "the settings file's place was written over")


def xembed_beside_a_bus(s: LinuxSession):
    """A session bus but no watcher: the icon docks in tint2's tray, and a right click opens
    the program's own menu, once."""
    s.write_settings('"Flies"=dword:00000001')
    app = s.start()
    fly_count(s, 1, "the start")
    s.open_tray_menu(timeout=15)
    time.sleep(0.5)
    menus = s.popup_menus()
    expect(len(menus) == 1, f"{len(menus)} menus open after one right click: {menus}")
    s.key("Down", "Down", "Return")
    fly_count(s, 2, "Add fly from the XEmbed tray's menu")
    s.double_click(*s.tray_icon())
    e2e.wait_until(lambda: settings_shown(s), 10, "the settings window after a double click")
    close_settings(s)
    r = s.run("--exit")
    expect(r.returncode == 0, f"--exit gave {r.returncode}: {r.stderr}")
    expect(app.wait(15) == 255, "exit code after Exit")


def main():
    with LinuxSession(panel=False, session_bus=True) as s:
        watcher = s.start_watcher()
        app = s.start()
        exported_menu(s, watcher, app)
        watcher, _ = watcher_restarts(s, watcher)
        menu_during_a_box(s, watcher, app)
    with LinuxSession(session_bus=True) as s:
        xembed_beside_a_bus(s)


if __name__ == "__main__":
    e2e.main_guard(main)
