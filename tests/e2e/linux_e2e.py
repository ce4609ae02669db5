"""End-to-end harness for the native Linux program: the real `zintara` in a private desktop
(desktop.Desktop: Xvfb, openbox, tint2 as the panel with the tray, optionally xcompmgr),
with its own HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR, so that its settings, its
auto-start entry and its single-instance socket are the test's alone. With `session_bus`
the session has a private D-Bus session bus (no service on it starts by itself), on which a
test may start a StatusNotifierItem watcher (sni_watcher.py) as a desktop's panel has one.

Environment (set by CTest): ZINTARA_LINUX_EXE, the program under test.
"""

from __future__ import annotations

import importlib.util
import os
import re
import shutil
import signal
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import (  # noqa: E402
    FLY_BODY, PANEL_HEIGHT, App, Desktop, E2EError, expect, log, wait_until,
)

# What the tests take from the desktop through this module.
FLY_SIZE = desktop.FLY_SIZE
main_guard = desktop.main_guard
# A fly's window may hang this far off every edge of the work area.
EDGE_SLACK = 20

FLY_NAME = "frmPngFly"
SETTINGS_CAPTION = "Zintara 1.3"
KEY_LINE = "[HKEY_CURRENT_USER\\Software\\ZintaraPro]"
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
SPRITES = os.path.join(SOURCE, "resources", "sprites")
# The build writes the desktop entry beside the program, its actions from the program's table.
DESKTOP_ENTRY_NAME = "zintara.desktop"
# What the panel's tray shows for the program: Qt's XEmbed icon window.
TRAY_ICON_NAME = "zintara"
_FRAMES = re.compile(r"^zintara: frames drawn (\d+)$", re.MULTILINE)
# The web links' handler: a stand-in that writes down what it was asked to open.
FAKE_OPENER = """#!/bin/sh
printf '%s\\n' "$*" >> "$ZINTARA_E2E_OPENED"
"""
# A session bus of the test's own: anyone may own any name, and no service is started on
# demand (the machine's session services, accessibility's bus among them, stay out).
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class LinuxSession(Desktop):
    """A desktop with the native program's private per-user world."""

    TOOLS = Desktop.TOOLS + ("xrdb",)

    def __init__(self, compositor: bool = False, panel: bool = True, session_bus: bool = False,
                 **kwargs):
        super().__init__(compositor=compositor, panel=panel, **kwargs)
        self.exe = os.path.abspath(os.environ.get("ZINTARA_LINUX_EXE", ""))
        self.home = self.config = self.runtime = self.opened = ""
        self.session_bus = session_bus
        self.bus_address = ""
        self._bus = None
        self._bus_client = None
        self._watchers = 0
        self.others: list[App] = []  # other programs' windows, stopped with the desktop

    def _program_processes(self) -> dict:
        return {f"other{i}": o.process for i, o in enumerate(self.others)}

    def _problems(self) -> list[str]:
        problems = super()._problems()
        if not os.path.isfile(self.exe):
            problems.append(f"the program under test does not exist: {self.exe!r} "
                            "(build the linux preset first)")
        if self.session_bus:
            if not shutil.which("dbus-daemon"):
                problems.append("dbus-daemon is not installed")
            if not all(importlib.util.find_spec(module) for module in ("dbus", "gi")):
                problems.append(f"{sys.executable} lacks python3-dbus or python3-gi "
                                "(Debian's /usr/bin/python3 has them)")
        return problems

    def _desktop_env(self) -> dict[str, str]:
        env = super()._desktop_env()
        self.home = os.path.join(self.workdir, "home")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(self.workdir, "runtime")
        bin_dir = os.path.join(self.workdir, "bin")
        for folder in (self.config, self.runtime, bin_dir):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.runtime, stat.S_IRWXU)
        self.opened = os.path.join(self.workdir, "opened.txt")
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(FAKE_OPENER)
        os.chmod(opener, 0o755)
        # No session bus and no session manager of the machine's: nothing outside the test
        # talks to the program, and the tray is the panel's XEmbed tray unless the test has
        # a bus of its own with a watcher on it.
        for name in ("SESSION_MANAGER", "QT_SCALE_FACTOR",
                     "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
                     "DESKTOP_SESSION", "BROWSER"):
            env.pop(name, None)
        # Without a bus of the test's, an address that leads nowhere, so that Qt does not
        # launch a bus of its own.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.runtime, "no-bus")
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime,
                   PATH=bin_dir + os.pathsep + env.get("PATH", ""),
                   ZINTARA_E2E_OPENED=self.opened, LANG="C.UTF-8")
        return env

    def _open_program(self) -> None:
        if not self.session_bus:
            return
        config = os.path.join(self.workdir, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG)
        self._bus = self._spawn(["dbus-daemon", "--config-file", config, "--nofork",
                                 "--print-address=1"], "dbus.log")

        def address():
            if self._bus.poll() is not None:
                raise E2EError(f"dbus-daemon exited: {self._read('dbus.log')}")
            lines = [line for line in self._read("dbus.log").split("\n")
                     if line.startswith("unix:")]
            return lines[0] if lines else None

        self.bus_address = wait_until(address, 10, "the session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def _services(self) -> list:
        return [self._bus]

    # ----------------------------------------------------------------- the session bus

    def bus(self):
        """A python3-dbus connection to the session's bus."""
        import dbus

        if self._bus_client is None:
            self._bus_client = dbus.bus.BusConnection(self.bus_address)
        return self._bus_client

    def start_watcher(self) -> App:
        """A StatusNotifierItem watcher on the session bus, as a desktop's panel runs one;
        returns once it owns its name. Its output lists the items that register and go."""
        self._watchers += 1
        out_name = f"watcher{self._watchers}.log"
        process = self._spawn([sys.executable, "-B", os.path.join(HERE, "sni_watcher.py")],
                              out_name)
        watcher = App(process, os.path.join(self.workdir, out_name), ("watcher",))
        self.apps.append(watcher)
        wait_until(lambda: not watcher.running or "ready" in watcher.output().split("\n"), 10,
                   "the watcher to own its name")
        expect(watcher.running, f"the watcher exited: {watcher.output()}")
        log(f"started watcher {self._watchers}")
        return watcher

    # ----------------------------------------------------------------- the program

    def start(self, *args: str, env: dict[str, str] | None = None) -> App:
        """Starts the program (in the desktop's environment, or `env`) and leaves it running."""
        out_name = f"app{len(self.apps)}.log"
        process = self._spawn([self.exe, *args], out_name, env=env)
        app = App(process, os.path.join(self.workdir, out_name), args)
        self.apps.append(app)
        log(f"started zintara {' '.join(args)}")
        return app

    def run(self, *args: str, timeout: float = 20,
            env: dict[str, str] | None = None) -> subprocess.CompletedProcess:
        """Runs the program to its end (a second start, a desktop entry's action)."""
        return subprocess.run([self.exe, *args], env=env or self.env, capture_output=True,
                              text=True, timeout=timeout, stdin=subprocess.DEVNULL)

    def desktop_actions(self) -> dict[str, list[str]]:
        """The desktop entry's actions: name -> argv, with the program under test for
        `zintara`."""
        actions, current = {}, None
        with open(os.path.join(os.path.dirname(self.exe), DESKTOP_ENTRY_NAME)) as f:
            for line in f:
                line = line.strip()
                m = re.match(r"^\[Desktop Action (\w+)\]$", line)
                if m:
                    current = m.group(1)
                elif line.startswith("[") :
                    current = None
                elif current and line.startswith("Exec="):
                    argv = line[len("Exec="):].split()
                    expect(argv[0] == "zintara", f"action {current} runs {argv[0]}")
                    actions[current] = [self.exe, *argv[1:]]
        return actions

    # ----------------------------------------------------------------- settings

    @property
    def settings_file(self) -> str:
        return os.path.join(self.config, "zintara", "settings.reg")

    @property
    def autostart_file(self) -> str:
        return os.path.join(self.config, "autostart", "zintara.desktop")

    def settings(self) -> dict[str, tuple[str, object]] | None:
        """The stored values as name -> (type, data); None when there is no file."""
        try:
            with open(self.settings_file, encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            return None
        values = {}
        for line in text.splitlines():
            m = re.match(r'^"([^"]*)"=dword:([0-9a-fA-F]{8})$', line)
            if m:
                values[m.group(1)] = ("REG_DWORD", int(m.group(2), 16))
                continue
            m = re.match(r'^"([^"]*)"="(.*)"$', line)
            if m:
                values[m.group(1)] = ("REG_SZ", m.group(2))
        return values

    def write_settings(self, *lines: str) -> None:
        """Stores value lines (e.g. '"Flies"=dword:00000001') as the settings file."""
        os.makedirs(os.path.dirname(self.settings_file), exist_ok=True)
        with open(self.settings_file, "w") as f:
            f.write("REGEDIT4\n\n" + KEY_LINE + "\n" + "".join(line + "\n" for line in lines))

    # ----------------------------------------------------------------- windows

    def visible_ids(self, name: str) -> set[int]:
        try:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               env=self.env, capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            # A busy X server (99 walking flies) may not answer a walk of its whole tree in
            # time: nothing seen yet, the caller's wait asks again.
            return set()
        return {int(line) for line in r.stdout.split()}

    def flies(self, visible: bool | None = True) -> list[dict]:
        """The fly windows (client windows, absolute positions)."""
        flies = [w for w in self.x_tree() if w["name"].startswith(FLY_NAME)]
        if visible is None:
            return flies
        # The tree and the visible ones come from two requests: a fly made in between would
        # show the size it had before its first frame. Its size changes once, before it is
        # shown: when a second look at the tree finds every fly's size as the first did, the
        # sizes held when the visible ones were listed.
        for _ in range(5):
            shown = self.visible_ids("^" + FLY_NAME)
            again = [w for w in self.x_tree() if w["name"].startswith(FLY_NAME)]
            before, flies = _sizes(flies), again
            if _sizes(again) == before:
                break
        # Flies still being made or freed all the while are left to a later look.
        steady = [w for w in flies if before.get(w["id"]) == (w["width"], w["height"])]
        return [w for w in steady if (w["id"] in shown) == visible]

    def fly_positions(self, ids: list[int] | None = None) -> dict[int, tuple[int, int]]:
        """Where the flies are, window id -> (x, y), in one xdotool run: those of `ids`, or
        every visible one (a walk over the whole window tree, slow with many flies)."""
        if ids is None:
            argv = ["search", "--onlyvisible", "--name", "^" + FLY_NAME,
                    "getwindowgeometry", "--shell", "%@"]
        else:
            argv = []
            for window in ids:
                argv += ["getwindowgeometry", "--shell", str(window)]
        if not argv:
            return {}
        r = subprocess.run(["xdotool", *argv], env=self.env, capture_output=True, text=True,
                           timeout=120)
        positions, current = {}, {}
        for line in r.stdout.split():
            key, _, value = line.partition("=")
            current[key] = value
            if key == "SCREEN" and {"WINDOW", "X", "Y"} <= current.keys():
                positions[int(current["WINDOW"])] = (int(current["X"]), int(current["Y"]))
                current = {}
        return positions

    def wait_flies(self, count: int, timeout: float = 20) -> list[dict]:
        def ready():
            flies = self.flies()
            return flies if len(flies) == count else None

        try:
            return wait_until(ready, timeout, f"{count} visible flies", interval=0.2)
        except E2EError:
            raise E2EError(f"expected {count} visible flies, found {len(self.flies())}") from None

    def window_named(self, name: str) -> dict | None:
        for w in self.x_tree():
            if w["name"] == name:
                return w
        return None

    def wait_visible(self, name: str, timeout: float = 10) -> dict:
        def shown():
            ids = self.visible_ids("^" + re.escape(name) + "$")
            return [w for w in self.x_tree() if w["id"] in ids]

        return wait_until(shown, timeout, f"the window {name!r}")[0]

    def popup_menus(self) -> list[dict]:
        """The program's popup menus on the screen, each as x, y, width and height: visible
        windows of the program's with no title of their own (Qt names them after the program,
        as it does the tray's icon) and larger than the tray's icon."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "zintara"],
                           env=self.env, capture_output=True, text=True, timeout=30)
        menus = []
        for w in r.stdout.split():
            info = subprocess.run(["xwininfo", "-id", w], env=self.env, capture_output=True,
                                  text=True, timeout=30).stdout
            untitled = re.search(r'Window id: 0x[0-9a-f]+ (\(has no name\)|"zintara")', info)
            fields = dict(re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)",
                                     info))
            if untitled and len(fields) == 4:
                menu = {"x": int(fields["Absolute upper-left X"]),
                        "y": int(fields["Absolute upper-left Y"]),
                        "width": int(fields["Width"]), "height": int(fields["Height"])}
                if menu["width"] > 60 and menu["height"] > 60:
                    menus.append(menu)
        return menus

    def popup_menu(self) -> dict | None:
        """One of the program's popup menus on the screen (see popup_menus)."""
        menus = self.popup_menus()
        return menus[0] if menus else None

    def popup_menu_open(self) -> bool:
        return self.popup_menu() is not None

    def wait_popup_menu(self, timeout: float = 10) -> None:
        wait_until(self.popup_menu_open, timeout, "the popup menu", interval=0.1)

    def open_tray_menu(self, timeout: float = 10) -> tuple[int, int]:
        """Right-clicks the program's tray icon until its menu is open; returns where the
        icon was clicked. A fly may be walking over the icon (they may hang 20 pixels into the
        panel): the click is tried again."""
        for attempt in range(3):
            icon = self.tray_icon(timeout)
            self.right_click(*icon)
            try:
                self.wait_popup_menu(timeout=8)
                return icon
            except E2EError:
                log(f"attempt {attempt}: no menu after a right click on the tray icon")
        raise E2EError("the tray icon's menu never opened")

    def net_wm_state(self, window: int) -> set[str]:
        out = self.xprop(window, "_NET_WM_STATE")
        return set(re.findall(r"_NET_WM_STATE_\w+", out))

    # ----------------------------------------------------------------- stacking

    def stacking(self) -> list[int]:
        """The root's children, the top one first (a managed window shows as its frame)."""
        r = subprocess.run(["xwininfo", "-root", "-children"], env=self.env,
                           capture_output=True, text=True, timeout=30)
        return [int(m.group(1), 16)
                for m in re.finditer(r"^\s+0x([0-9a-f]+) ", r.stdout, re.MULTILINE)]

    def top_level(self, window: int) -> int:
        """The root's child that holds `window` (its frame when a window manager framed it)."""
        while True:
            r = subprocess.run(["xwininfo", "-children", "-id", str(window)], env=self.env,
                               capture_output=True, text=True, timeout=30)
            root = re.search(r"Root window id: (0x[0-9a-f]+)", r.stdout)
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", r.stdout)
            if not root or not parent:
                raise E2EError(f"window {window:#x} is gone")
            if parent.group(1) == root.group(1):
                return window
            window = int(parent.group(1), 16)

    def open_normal_window(self, x: int, y: int, width: int, height: int) -> tuple[int, App]:
        """Another program's plain window (xmessage), framed by the window manager: its id and
        its process."""
        title = f"zintara-e2e normal {len(self.others)}"
        argv = ["xmessage", "-title", title, "-geometry", f"{width}x{height}+{x}+{y}",
                "a normal window"]
        other = App(self._spawn(argv, "xmessage.log"), os.devnull, ("xmessage",))
        self.others.append(other)
        shown = wait_until(lambda: self.visible_ids("^" + title + "$"), 10, "the normal window")
        return shown.pop(), other

    def client_list(self) -> set[int]:
        """The windows the window manager lists for taskbars and pagers (_NET_CLIENT_LIST)."""
        r = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], env=self.env,
                           capture_output=True, text=True, timeout=30)
        return {int(v, 16) for v in re.findall(r"0x[0-9a-f]+", r.stdout)}

    def raise_window(self, window: int) -> None:
        """Activates a window as a click on it would (the window manager raises it)."""
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("windowraise", window)

    def flies_above(self, flies: list[int], window: int) -> list[bool]:
        """For each fly, whether it is stacked above `window` (which the user sees as it
        covering or being covered by the window where they meet)."""
        order = self.stacking()
        below = order.index(self.top_level(window))
        return [order.index(self.top_level(f)) < below for f in flies]

    def tray_icon(self, timeout: float = 10) -> tuple[int, int]:
        """The centre of the program's icon in the panel's tray."""
        panel_top = self.size[1] - PANEL_HEIGHT

        def icon():
            for w in self.x_tree():
                if w["name"] == TRAY_ICON_NAME and 8 <= w["width"] <= 64 and w["y"] >= panel_top:
                    return (w["x"] + w["width"] // 2, w["y"] + w["height"] // 2)
            return None

        return wait_until(icon, timeout, "the program's icon in the tray", interval=0.2)

    def tray_icon_shown(self) -> bool:
        return any(w["name"] == TRAY_ICON_NAME and w["y"] >= self.size[1] - PANEL_HEIGHT
                   for w in self.x_tree())

    @staticmethod
    def frames_drawn(app: App) -> int:
        """The program's count of the frames it has drawn, asked for with SIGUSR1."""
        before = len(_FRAMES.findall(app.output()))

        def answered():
            counts = _FRAMES.findall(app.output())
            return counts if len(counts) > before else None

        app.process.send_signal(signal.SIGUSR1)
        return int(wait_until(answered, 5, "the count of frames drawn", interval=0.01)[-1])

    def opened_pages(self) -> list[str]:
        try:
            with open(self.opened) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def start_backdrop(self, cell: int, colours) -> None:
        """A checkerboard of two colours below every window (xcompmgr paints no root)."""
        w, h = self.size
        argv = [sys.executable, "-B", os.path.join(HERE, "backdrop.py"), str(w), str(h),
                str(cell), *(",".join(map(str, c)) for c in colours)]
        proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.apps.append(App(proc, os.devnull, ("backdrop",)))
        line = proc.stdout.readline()
        expect(line.strip() == b"ready", f"the backdrop did not start: {line!r}")
        wait_until(lambda: self.visible_ids("^zintara-e2e backdrop$"), 10, "the backdrop")


def _sizes(windows: list[dict]) -> dict[int, tuple[int, int]]:
    return {w["id"]: (w["width"], w["height"]) for w in windows}


def expect_within(fly: dict, width: int, height: int) -> None:
    """A fly's window (as flies() gives it) hangs no more than EDGE_SLACK off any edge of a
    work area of width x height at the display's corner."""
    x, y, far = fly["x"], fly["y"], FLY_SIZE - EDGE_SLACK
    expect(x >= -EDGE_SLACK and y >= -EDGE_SLACK and x + far <= width and y + far <= height,
           f"{fly['name']} at ({x}, {y}) is outside the limits of {width}x{height}")


def body(fly: dict) -> tuple[int, int]:
    """A point of the fly's body, whichever frame it shows (fly: as flies() gives it)."""
    return fly["x"] + FLY_BODY[0], fly["y"] + FLY_BODY[1]
