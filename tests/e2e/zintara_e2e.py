"""End-to-end harness for the Windows build: runs it under Wine in a private desktop.

A test script does

    with Session() as s:
        app = s.start()
        s.wait_windows(cls="TForm", count=5, visible=True)
        ...

A Session is a desktop.Desktop (its own Xvfb, openbox, optionally xcompmgr) with a
wineserver for the prefix named by WINEPREFIX. All of them are stopped on every way out of
the `with` block, and a Session that finds anything of its own still running after its
orderly shutdown kills it and fails the test.

Environment (set by CTest): ZINTARA_EXE, ZDRIVE_EXE (default: zdrive.exe next to
ZINTARA_EXE), WINEPREFIX (a prefix made by wineboot). ZINTARA_E2E_DEADLINE (seconds, default
240) bounds a whole session; ZINTARA_E2E_KEEP=1 keeps the work directory (screenshots, program
output) even when the test passes.
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import (  # noqa: E402
    App,
    Desktop,
    E2EError,
    E2ETimeout,
    log,
    proc_table,
    wait_until,
)

# What the tests take from the desktop through this module.
FLY_BODY = desktop.FLY_BODY
descendants = desktop.descendants
expect = desktop.expect
main_guard = desktop.main_guard

WM_CLOSE = 0x0010
WM_CANCELMODE = 0x001F
WM_COMMAND = 0x0111
WM_USER = 0x0400
WM_TRAYNOTIFY = WM_USER + 1
WM_CLOSEREQUEST = WM_USER + 103

WS_VISIBLE = 0x10000000
WS_POPUP = 0x80000000
WS_CAPTION = 0x00C00000
WS_EX_TOPMOST = 0x00000008
WS_EX_LAYERED = 0x00080000

SETTINGS_KEY = r"HKCU\Software\ZintaraPro"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
RUN_VALUE = "ZintaraPro"

TRAY_WINDOW_CLASS = "__winex11_standalone_tray"
TRAY_WINDOW_TITLE = "Wine System Tray"
TRAY_ICON_CLASS = "__winex11_tray_icon"

WINE_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"


def environ_has(pid: int, entry: bytes) -> bool:
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return entry in f.read().split(b"\0")
    except OSError:
        return False


def processes_using_prefix(prefix: str) -> list[tuple[int, str]]:
    """Live processes (any parent) whose environment names this Wine prefix."""
    entry = b"WINEPREFIX=" + os.fsencode(prefix)
    return [
        (pid, cmd)
        for pid, (_, state, cmd) in proc_table().items()
        if state != "Z" and pid != os.getpid() and environ_has(pid, entry)
    ]


def run_to_files(argv: list[str], env: dict, timeout: float) -> subprocess.CompletedProcess:
    """subprocess.run with output captured through files, never pipes.

    The first Wine program of a session starts Wine's helper processes (services, explorer),
    which inherit its output; through a pipe they would keep it open and the read would wait
    for them, i.e. until the session ends.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        r = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                           timeout=timeout)
        out.seek(0)
        err.seek(0)
        r.stdout, r.stderr = out.read(), err.read()
    return r


def _parse_reg_data(kind: str, text: str):
    if kind in ("REG_DWORD", "REG_QWORD"):
        return int(text, 16)
    if kind == "REG_BINARY":
        return bytes.fromhex(text)
    return text


def _parse_reg_query(output: str) -> dict[str, tuple[str, object]]:
    values = {}
    for line in output.replace("\r", "").split("\n"):
        # A value line is indented by four spaces; its fields are separated by four spaces.
        if not line.startswith("    "):
            continue
        parts = line[4:].split("    ", 2)
        if len(parts) == 2:
            parts.append("")
        if len(parts) != 3 or not parts[1].startswith("REG_"):
            continue
        name, kind, data = parts
        values[name] = (kind, _parse_reg_data(kind, data))
    return values


class Session(Desktop):
    """One test's private world: X display, window manager, wineserver, the program."""

    TOOLS = Desktop.TOOLS + ("wine", "wineserver")

    def __init__(
        self,
        size: tuple[int, int] = (1280, 800),
        depth: int = 24,
        compositor: bool = False,
        window_manager: bool = True,
        reset: bool = True,
        deadline: float | None = None,
    ):
        super().__init__(size=size, depth=depth, compositor=compositor,
                         window_manager=window_manager, deadline=deadline)
        self.reset = reset
        self.exe = os.environ.get("ZINTARA_EXE", "")
        self.zdrive_exe = os.environ.get("ZDRIVE_EXE") or os.path.join(
            os.path.dirname(self.exe), "zdrive.exe"
        )
        self.prefix = os.environ.get("WINEPREFIX", "")
        self.screen_metrics: dict = {}
        self._server = self._watchdog = None

    def _problems(self) -> list[str]:
        problems = []
        if not self.exe:
            problems.append("ZINTARA_EXE is not set")
        elif not os.path.isfile(self.exe):
            problems.append(
                f"the program under test does not exist: {self.exe} "
                "(build the win32-i686 preset first)"
            )
        if not os.path.isfile(self.zdrive_exe):
            problems.append(
                f"the test driver does not exist: {self.zdrive_exe} (it is built with the program)"
            )
        if not self.prefix:
            problems.append("WINEPREFIX is not set")
        elif not os.path.isfile(os.path.join(self.prefix, "system.reg")):
            problems.append(f"WINEPREFIX {self.prefix} is not an initialised Wine prefix")
        if not os.access("/usr/lib/wine/wine", os.X_OK):
            problems.append("wine32 is not installed: a 32-bit program would not start")
        return problems + super()._problems()

    def _check_inputs(self) -> None:
        super()._check_inputs()
        self.prefix = os.path.abspath(self.prefix)

    def _desktop_env(self) -> dict[str, str]:
        env = super()._desktop_env()
        env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES=WINE_OVERRIDES)
        return env

    def _open_program(self) -> None:
        t = time.monotonic()
        self._start_wineserver()
        self.timings["wineserver"] = time.monotonic() - t
        # The first Wine program starts Wine's helpers and its desktop; do it before the test.
        t = time.monotonic()
        self.screen_metrics = self.metrics()
        self.timings["first_program"] = time.monotonic() - t
        if self.reset:
            t = time.monotonic()
            self.reset_state()
            self.timings["reset"] = time.monotonic() - t

    def _server_socket(self) -> str:
        # Debian's wineserver keeps its directory in a random temporary folder and writes that
        # folder's name into the prefix; upstream Wine uses /tmp/.wine-UID.
        base = f"/tmp/.wine-{os.getuid()}"
        try:
            with open(os.path.join(self.prefix, "wineserver"), "r") as f:
                name = f.read().strip()
            if name:
                base = os.path.join(os.environ.get("TMPDIR") or "/tmp", name)
        except OSError:
            pass
        st = os.stat(self.prefix)
        return f"{base}/server-{st.st_dev:x}-{st.st_ino:x}/socket"

    def _start_wineserver(self) -> None:
        # A server left by an earlier, killed test would carry that test's display: stop it.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=30)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=30)
        # Persistent, so that short-lived helpers (reg, zdrive) do not restart Wine each time.
        self._start_watchdog()
        # No parent-death signal here: the watchdog stops the server in order instead.
        self._server = self._spawn(["wineserver", "-f", "-p"], "wineserver.log", die_with_us=False)

        def ready():
            if self._server.poll() is not None:
                raise E2EError(f"wineserver exited: {self._read('wineserver.log')}")
            return os.path.exists(self._server_socket())

        wait_until(ready, 15, "the wineserver socket", interval=0.05)

    def _start_watchdog(self) -> None:
        # X and openbox die with us (parent-death signal); a wineserver killed by a signal would
        # orphan Wine's helpers instead. So a detached guard waits for our end, seen as the end
        # of its stdin, and then stops the server in order. close() dismisses it first.
        self._watchdog = subprocess.Popen(
            [sys.executable, "-B", "-c", _WATCHDOG, os.path.dirname(os.path.abspath(__file__))],
            stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env=self.env,
            start_new_session=True,
        )

    def _stop_program(self) -> None:
        if self._watchdog is not None:
            self._watchdog.kill()
            self._watchdog.wait()
            self._watchdog.stdin.close()
        if self.env and self._server is not None:
            try:
                subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=30)
            except (subprocess.TimeoutExpired, OSError) as e:
                log(f"wineserver -k failed: {e}")

    def _program_processes(self) -> dict[str, subprocess.Popen | None]:
        return {"wineserver": self._server}

    def _program_strays(self) -> dict[int, tuple[str, str]]:
        if not self.prefix:
            return {}
        return {pid: ("?", cmd) for pid, cmd in processes_using_prefix(self.prefix)}

    # ----------------------------------------------------------------- the program

    def start(self, *args: str, exe: str | None = None) -> App:
        """Starts the program under test (or another Windows exe) with wine."""
        path = exe or self.exe
        out_name = f"app{len(self.apps)}.log"
        process = self._spawn(["wine", path, *args], out_name)
        app = App(process, os.path.join(self.workdir, out_name), args)
        self.apps.append(app)
        log(f"started {os.path.basename(path)} {' '.join(args)}")
        return app

    def wine(
        self, *args: str, timeout: float = 60, check: bool = True
    ) -> subprocess.CompletedProcess:
        """Runs a Windows command line tool (wine ARGS) and returns its completed process."""
        r = run_to_files(["wine", *args], self.env, timeout)
        r.stdout = r.stdout.decode(errors="replace").replace("\r", "")
        r.stderr = r.stderr.decode(errors="replace").replace("\r", "")
        if check and r.returncode != 0:
            raise E2EError(f"wine {' '.join(args)} failed ({r.returncode}): {r.stderr.strip()}")
        return r

    # ----------------------------------------------------------------- zdrive

    def zdrive(self, *args: str, check: bool = True, timeout: float = 60) -> dict:
        """Runs zdrive and returns its JSON document; raises unless it reports ok (when check)."""
        r = run_to_files(["wine", self.zdrive_exe, *map(str, args)], self.env, timeout)
        text = r.stdout.decode("utf-8", errors="replace")
        start = text.find("{")
        try:
            doc = json.loads(text[start:]) if start >= 0 else None
        except json.JSONDecodeError:
            doc = None
        if doc is None:
            raise E2EError(f"zdrive {' '.join(args)} printed no JSON (exit {r.returncode}): "
                           f"{text!r} {r.stderr.decode(errors='replace')!r}")
        if r.returncode == 2 or (check and not doc.get("ok")):
            raise E2EError(f"zdrive {' '.join(args)}: {doc.get('error')}")
        return doc

    @staticmethod
    def window_filters(cls=None, title=None, title_prefix=None, hwnd=None, pid=None, exe=None,
                 visible=None) -> list[str]:
        args = []
        for flag, value in (("--class", cls), ("--title", title), ("--title-prefix", title_prefix),
                            ("--hwnd", hwnd), ("--pid", pid), ("--exe", exe)):
            if value is not None:
                args += [flag, str(value)]
        if visible is True:
            args.append("--visible")
        elif visible is False:
            args.append("--hidden")
        return args

    def windows(self, **filters) -> list[dict]:
        """Top-level windows; filters: cls, title, title_prefix, hwnd, pid, exe, visible."""
        return self.zdrive("list", *self.window_filters(**filters))["windows"]

    def wait_windows(self, count: int = 1, at_least: bool = False, timeout: float = 10,
                     **filters) -> list[dict]:
        """Waits until exactly (or at least) count windows match; returns them."""
        args = ["wait", *self.window_filters(**filters), "--count", str(count),
                "--timeout", str(int(timeout * 1000))]
        if at_least:
            args.append("--at-least")
        doc = self.zdrive(*args, check=False, timeout=timeout + 30)
        if not doc["ok"]:
            found = [(w["class"], w["title"]) for w in doc["windows"]]
            how = "at least " if at_least else ""
            raise E2EError(
                f"waiting for {how}{count} windows {filters}: {doc['error']}; found {found}"
            )
        return doc["windows"]

    def children(self, **filters) -> dict:
        """{'window': the first matching top-level window, 'children': its direct children}."""
        doc = self.zdrive("children", *self.window_filters(**filters))
        return {"window": doc["window"], "children": doc["children"]}

    def post(self, msg: int, wparam: int = 0, lparam: int = 0, child_id: int | None = None,
             **filters) -> int:
        """Posts a message to the first matching window (or its control); returns that hwnd."""
        args = ["post", *self.window_filters(**filters), "--msg", str(msg),
                "--wparam", str(wparam), "--lparam", str(lparam)]
        if child_id is not None:
            args += ["--child-id", str(child_id)]
        return self.zdrive(*args)["hwnd"]

    def send(self, msg: int, wparam: int = 0, lparam: int = 0, text: str | None = None,
             child_id: int | None = None, timeout: float = 5, **filters) -> int:
        """Sends a message (text: lParam points to that string); returns the result."""
        args = ["send", *self.window_filters(**filters), "--msg", str(msg),
                "--wparam", str(wparam), "--timeout", str(int(timeout * 1000))]
        args += ["--text", text] if text is not None else ["--lparam", str(lparam)]
        if child_id is not None:
            args += ["--child-id", str(child_id)]
        return self.zdrive(*args, timeout=timeout + 30)["result"]

    def message_boxes(self, caption: str | None = None, timeout: float | None = None,
                      **filters) -> list[dict]:
        """Visible dialogs (class #32770): caption, texts, buttons; waits for one if timeout."""
        args = ["msgboxes", *self.window_filters(title=caption, **filters)]
        if timeout is not None:
            args += ["--timeout", str(int(timeout * 1000))]
        doc = self.zdrive(*args, check=False, timeout=(timeout or 0) + 30)
        if timeout is not None and not doc["ok"]:
            name = f" {caption!r}" if caption else ""
            raise E2EError(f"no dialog{name} appeared in {timeout:g} s")
        return doc["dialogs"]

    def wait_message_box(self, caption: str | None = None, timeout: float = 10, **filters) -> dict:
        return self.message_boxes(caption, timeout=timeout, **filters)[0]

    def press(self, button: str | None = None, id: int | None = None, via: str = "click",
              caption: str | None = None, timeout: float | None = None, cls: str | None = None,
              **filters) -> dict:
        """Presses a dialog's button by text (without '&') or control id; returns the dialog."""
        args = ["press", *self.window_filters(cls=cls, title=caption, **filters), "--via", via]
        args += ["--button", button] if button is not None else ["--id", str(id)]
        if timeout is not None:
            args += ["--timeout", str(int(timeout * 1000))]
        return self.zdrive(*args, timeout=(timeout or 0) + 30)["dialog"]

    def metrics(self) -> dict:
        """work_area, screen, virtual_screen and cursor as the Windows side sees them."""
        return self.zdrive("metrics")

    # ----------------------------------------------------------------- registry

    def reg_values(self, key: str) -> dict[str, tuple[str, object]] | None:
        """All values of a key as name -> (type, data); None when the key does not exist."""
        r = self.wine("reg", "query", key, check=False)
        if r.returncode != 0:
            return None
        return _parse_reg_query(r.stdout)

    def reg_query(self, key: str, value: str) -> tuple[str, object] | None:
        """(type, data) of one value, DWORDs as int; None when the key or value is missing."""
        r = self.wine("reg", "query", key, "/v", value, check=False)
        if r.returncode != 0:
            return None
        values = _parse_reg_query(r.stdout)
        # Names are case-insensitive in the registry; reg prints the stored spelling.
        for name, item in values.items():
            if name.lower() == value.lower():
                return item
        raise E2EError(f"reg query {key} /v {value} printed no such value: {r.stdout!r}")

    def reg_add(self, key: str, value: str, kind: str = "REG_SZ", data: object = "") -> None:
        self.wine("reg", "add", key, "/v", value, "/t", kind, "/d", str(data), "/f")

    def reg_delete(self, key: str, value: str | None = None) -> bool:
        """Deletes a value (or the whole key); returns False when there was nothing to delete."""
        args = ["reg", "delete", key] + (["/v", value] if value is not None else []) + ["/f"]
        return self.wine(*args, check=False).returncode == 0

    def reset_state(self) -> None:
        """Forgets the program's per-user state: its settings key and its Run entry."""
        self.reg_delete(SETTINGS_KEY)
        self.reg_delete(RUN_KEY, RUN_VALUE)
        if self.reg_values(SETTINGS_KEY) is not None or self.reg_query(RUN_KEY, RUN_VALUE):
            raise E2EError("could not reset the program's registry state")

    # ----------------------------------------------------------------- the tray

    def tray_window(self, timeout: float = 10) -> dict:
        """Wine's stand-in tray (no X tray in the display), as zdrive lists it."""
        return self.wait_windows(cls=TRAY_WINDOW_CLASS, title=TRAY_WINDOW_TITLE, visible=True,
                                 timeout=timeout)[0]

    def tray_icon_count(self) -> int:
        """How many icons Wine's stand-in tray shows now (0 when there is no tray)."""
        tray = self.windows(cls=TRAY_WINDOW_CLASS, visible=True)
        if not tray:
            return 0
        kids = self.children(hwnd=tray[0]["hwnd"])["children"]
        return sum(1 for c in kids if c["class"] == TRAY_ICON_CLASS and c["visible"])

    def tray_icons(self, timeout: float = 10) -> list[tuple[int, int]]:
        """Screen centres of the icons in the tray, left to right."""

        def icons():
            tray = self.tray_window(timeout)
            kids = self.children(hwnd=tray["hwnd"])["children"]
            rects = [c["rect"] for c in kids if c["class"] == TRAY_ICON_CLASS and c["visible"]]
            rects.sort(key=lambda r: (r["top"], r["left"]))
            origin = tray["client"]
            return [
                (origin["x"] + (r["left"] + r["right"]) // 2,
                 origin["y"] + (r["top"] + r["bottom"]) // 2)
                for r in rects
            ]

        return wait_until(icons, timeout, "an icon in the tray", interval=0.2)

    def close_popup_menu(self, owner_cls: str = "TfrmMain", timeout: float = 5) -> None:
        """Closes an open popup menu of the program, as a click elsewhere would.

        Under Wine the X focus stays with the tray window, so Escape never reaches the menu;
        WM_CANCELMODE to the menu's owner ends it.
        """
        self.post(WM_CANCELMODE, cls=owner_cls)
        self.wait_windows(cls="#32768", visible=True, count=0, timeout=timeout)


# The tray menu as it is shown: the hidden items take no room.
MENU_ITEMS = ["Settings", "-", "Add fly", "Add 5 flies", "Close all flies", "-", "About...",
              "Exit"]


def menu_item_centres(menu: dict) -> dict[str, tuple[int, int]]:
    """Where each shown item of the tray menu (a #32768 window as zdrive lists it) sits. The
    menu's height must hold exactly the six items and two separators shown (9 pixels each),
    within a 3-pixel frame."""
    rect = menu["rect"]
    height = rect["bottom"] - rect["top"] - 6
    separator = 9
    item = (height - 2 * separator) / 6
    if item != int(item) or not 14 <= item <= 30:
        raise E2EError(f"a menu {height} pixels high does not hold six items and two separators")
    centres, y = {}, rect["top"] + 3
    for caption in MENU_ITEMS:
        size = separator if caption == "-" else int(item)
        if caption != "-":
            centres[caption] = (rect["left"] + 30, y + size // 2)
        y += size
    return centres


def type_into_field(s: Session, where: tuple[int, int], text: str, field_text,
                    expected: str | None = None):
    """Clicks a text field at where, empties it and types text, until field_text() shows
    expected (text unless told). On a loaded machine Wine now and then loses a click that
    arrives while it is still busy, and the keys then go elsewhere; a person would click and
    type again, and so do we."""
    expected = text if expected is None else expected
    for attempt in range(3):
        s.click(*where)
        time.sleep(0.3)
        s.key("End", *["BackSpace"] * (len(field_text()) + 1))
        s.type_text(text)
        try:
            wait_until(lambda: field_text() == expected, 5, f"the field to hold {expected!r}")
            return
        except E2ETimeout:
            raise
        except E2EError:
            log(f"typing {attempt + 1} left the field holding {field_text()!r}")
    raise E2EError(f"the field never came to hold {expected!r} (it holds {field_text()!r})")


_WATCHDOG = """
import os, signal, subprocess, sys, time
signal.signal(signal.SIGINT, signal.SIG_IGN)
signal.signal(signal.SIGTERM, signal.SIG_IGN)
sys.stdin.buffer.read()
sys.path.insert(0, sys.argv[1])
import zintara_e2e
subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
               timeout=60)
time.sleep(1)
for pid, _ in zintara_e2e.processes_using_prefix(os.environ["WINEPREFIX"]):
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass
"""
