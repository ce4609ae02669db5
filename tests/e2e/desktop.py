"""End-to-end tests' desktop: a private X display with what every desktop test needs.

A Desktop owns an Xvfb display, openbox, optionally xcompmgr (the compositor) and tint2 (a
panel with a system tray), and the processes a test starts in it; all of them are stopped
on every way out of the `with` block, and a Desktop that finds anything of its own still
running after its orderly shutdown kills it and fails the test. It also gives the test
real input (xdotool) and screenshots. zintara_e2e.Session adds Wine to it, linux_e2e the
native program.

ZINTARA_E2E_DEADLINE (seconds, default 240) bounds a whole session; ZINTARA_E2E_KEEP=1 keeps
the work directory (screenshots, program output) even when the test passes.
"""

from __future__ import annotations

import ctypes
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import xcb_binding

_PR_SET_CHILD_SUBREAPER = 36
_PR_SET_PDEATHSIG = 1

# A fly's window is a 60-pixel square; this point of it is its body, opaque in every frame.
FLY_SIZE = 60
FLY_BODY = (28, 28)
# The panel's height (tint2 at the bottom, in the display's pixels): the work area ends above it.
PANEL_HEIGHT = 30


class E2EError(AssertionError):
    """A failed expectation or a broken test world; fails the test."""


class E2ETimeout(E2EError):
    """The session ran past its deadline."""


def log(message: str) -> None:
    print(f"[e2e {time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)


def expect(condition, message: str) -> None:
    """Fails the test with `message` unless `condition` holds."""
    if not condition:
        raise E2EError(message)


def wait_until(predicate, timeout: float, what: str, interval: float = 0.1):
    """Polls predicate until it returns something truthy; returns that value."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise E2EError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def _libc():
    return ctypes.CDLL(None, use_errno=True)


def _die_with_parent() -> None:
    # If the harness itself is killed hard, the X server and window manager must not outlive it.
    _libc().prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def proc_table() -> dict[int, tuple[int, str, str]]:
    """pid -> (ppid, state, command line) for every process visible in /proc."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                stat = f.read().decode(errors="replace")
            with open(f"/proc/{name}/cmdline", "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: split after the last ')'.
        rest = stat[stat.rfind(")") + 2 :].split()
        comm = stat[stat.find("(") : stat.rfind(")") + 1]
        table[int(name)] = (int(rest[1]), rest[0], cmd or comm)
    return table


def descendants(root: int) -> dict[int, tuple[str, str]]:
    table = proc_table()
    children: dict[int, list[int]] = {}
    for pid, (ppid, _, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = {}, list(children.get(root, []))
    while todo:
        pid = todo.pop()
        found[pid] = table[pid][1:]
        todo.extend(children.get(pid, []))
    return found


def png_size(path: str) -> tuple[int, int]:
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise E2EError(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])



class App:
    """The program under test, started by Session.start."""

    def __init__(self, process: subprocess.Popen, out_path: str, args: tuple[str, ...]):
        self.process = process
        self.out_path = out_path
        self.args = args
        self.started = time.monotonic()

    @property
    def running(self) -> bool:
        return self.process.poll() is None

    def wait(self, timeout: float = 15) -> int:
        """Waits for the program to end; returns its exit code (0..255)."""
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise E2EError(f"program {self.args} still running after {timeout:g} s") from None
        return code & 0xFF if code >= 0 else code

    def output(self) -> str:
        with open(self.out_path, "r", errors="replace") as f:
            return f.read()


class Desktop:
    """One test's private desktop: X display, window manager, compositor, panel."""

    # Tools the desktop itself needs; a subclass adds its program's.
    TOOLS = ("Xvfb", "xdotool", "xprop", "xwininfo", "import", "convert")

    def __init__(
        self,
        size: tuple[int, int] = (1280, 800),
        depth: int = 24,
        compositor: bool = False,
        window_manager: bool = True,
        panel: bool = False,
        deadline: float | None = None,
        dpi: int | None = None,
    ):
        self.size = size
        self.depth = depth
        self.compositor = compositor
        self.window_manager = window_manager
        self.panel = panel
        self.dpi = dpi
        if deadline is None:
            deadline = float(os.environ.get("ZINTARA_E2E_DEADLINE", "240"))
        self.deadline = deadline
        self.display = ""
        self.env: dict[str, str] = {}
        self.workdir = ""
        self.timings: dict[str, float] = {}
        self.leftovers: list[tuple[int, str]] = []
        self.apps: list[App] = []
        self._x = self._wm = self._comp = self._panel = None
        self._old_handlers: dict[int, object] = {}
        self._closed = False

    # ----------------------------------------------------------------- life cycle

    def __enter__(self):
        self._check_inputs()
        self._install_guards()
        try:
            self._open()
        except BaseException:
            signal.setitimer(signal.ITIMER_REAL, 0)
            try:
                self.close(keep=True)
            finally:
                self._restore_guards()
            raise
        return self

    def __exit__(self, exc_type, exc, tb) -> None:
        failed = exc_type is not None
        # The shutdown has timeouts of its own; a deadline firing inside it would cut it short.
        signal.setitimer(signal.ITIMER_REAL, 0)
        try:
            self.close(keep=failed)
        finally:
            self._restore_guards()
        if not failed and self.leftovers:
            raise E2EError(f"left running after the test: {self.leftovers}")

    def _problems(self) -> list[str]:
        """What keeps the test from running; a subclass adds its program's needs."""
        problems = [f"{tool} is not installed" for tool in self.TOOLS if not shutil.which(tool)]
        if self.window_manager and not shutil.which("openbox"):
            problems.append("openbox is not installed")
        if self.compositor and not shutil.which("xcompmgr"):
            problems.append("xcompmgr is not installed")
        if self.panel and not shutil.which("tint2"):
            problems.append("tint2 is not installed")
        return problems

    def _check_inputs(self) -> None:
        problems = self._problems()
        if problems:
            raise E2EError("cannot run the end-to-end test:\n  " + "\n  ".join(problems))

    def _install_guards(self) -> None:
        # Orphaned Wine helpers are re-parented to us, so we can see and stop all of them.
        _libc().prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

        def on_alarm(signum, frame):
            raise E2ETimeout(f"the test ran past its deadline of {self.deadline:g} s")

        def on_term(signum, frame):
            raise E2EError(f"stopped by signal {signum}")

        handlers = ((signal.SIGALRM, on_alarm), (signal.SIGTERM, on_term), (signal.SIGHUP, on_term))
        for sig, handler in handlers:
            self._old_handlers[sig] = signal.signal(sig, handler)
        signal.setitimer(signal.ITIMER_REAL, self.deadline)

    def _restore_guards(self) -> None:
        signal.setitimer(signal.ITIMER_REAL, 0)
        for sig, handler in self._old_handlers.items():
            signal.signal(sig, handler)
        self._old_handlers.clear()

    def _desktop_env(self) -> dict[str, str]:
        """The environment of everything started in this desktop; a subclass adds to it."""
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "XAUTHORITY", "WINESERVER", "WINELOADER"):
            env.pop(name, None)
        env["DISPLAY"] = self.display
        return env

    def _open(self) -> None:
        base = os.environ.get("ZINTARA_E2E_WORKDIR") or None
        if base:
            os.makedirs(base, exist_ok=True)
        self.workdir = tempfile.mkdtemp(prefix="zintara-e2e-", dir=base)
        t0 = time.monotonic()
        self._start_x()
        self.timings["x"] = time.monotonic() - t0
        self.env = self._desktop_env()
        if self.dpi:
            self._run_quiet(["xrdb", "-merge"], input_text=f"Xft.dpi: {self.dpi}\n")
        if self.window_manager:
            t = time.monotonic()
            self._wm = self._spawn(["openbox", "--sm-disable"], "openbox.log")
            wait_until(self._wm_ready, 15, "openbox to manage the display")
            self.timings["window_manager"] = time.monotonic() - t
        if self.compositor:
            self.start_compositor()
        if self.panel:
            self.start_panel()
        self._open_program()
        self.timings["open"] = time.monotonic() - t0
        log(f"world ready on {self.display} in {self.timings['open']:.1f} s ({self.workdir})")

    def _open_program(self) -> None:
        """Readies what the program under test needs in this desktop."""

    def _run_quiet(self, argv: list[str], input_text: str | None = None) -> None:
        subprocess.run(argv, env=self.env, input=input_text, capture_output=True, text=True,
                       timeout=30)

    def start_compositor(self) -> None:
        if self._comp is not None and self._comp.poll() is None:
            return
        self._comp = self._spawn(["xcompmgr"], "xcompmgr.log")
        wait_until(lambda: self._comp.poll() is not None or self.compositing(), 10,
                   "xcompmgr to own the compositing selection")
        if self._comp.poll() is not None:
            raise E2EError(f"xcompmgr exited at once: {self._read('xcompmgr.log')}")

    def stop_compositor(self) -> None:
        _stop(self._comp)
        self._comp = None
        wait_until(lambda: not self.compositing(), 10, "the compositing selection to go")

    def compositing(self) -> bool:
        """Whether a compositor owns the screen's compositing-manager selection."""
        # No command-line tool asks for a selection's owner: ask X through libxcb.
        try:
            with xcb_binding.Connection(self.display) as x:
                return x.selection_owner(x.atom("_NET_WM_CM_S0")) != 0
        except xcb_binding.XError:
            return False

    def start_panel(self) -> None:
        """tint2 at the bottom with a system tray (it takes PANEL_HEIGHT pixels off the work
        area)."""
        config = os.path.join(self.workdir, "tint2rc")
        with open(config, "w") as f:
            f.write(TINT2_CONFIG)
        self._panel = self._spawn(["tint2", "-c", config], "tint2.log")
        wait_until(lambda: self._panel.poll() is not None or self.x_windows_of_class("tint2"), 15,
                   "tint2's panel")
        if self._panel.poll() is not None:
            raise E2EError(f"tint2 exited: {self._read('tint2.log')}")

    def _spawn(self, argv: list[str], log_name: str, env=None, die_with_us=True,
               **kwargs) -> subprocess.Popen:
        out = open(os.path.join(self.workdir, log_name), "wb")
        try:
            return subprocess.Popen(
                argv,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=subprocess.STDOUT,
                env=env if env is not None else self.env,
                preexec_fn=_die_with_parent if die_with_us else None,
                **kwargs,
            )
        finally:
            out.close()

    def _read(self, log_name: str) -> str:
        try:
            with open(os.path.join(self.workdir, log_name), "r", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def _start_x(self) -> None:
        read_fd, write_fd = os.pipe()
        try:
            w, h = self.size
            self._x = self._spawn(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{w}x{h}x{self.depth}",
                 "-nolisten", "tcp", "-noreset"],
                "xvfb.log",
                env=dict(os.environ),
                pass_fds=(write_fd,),
            )
            os.close(write_fd)
            write_fd = -1
            data = b""
            end = time.monotonic() + 15
            while not data.endswith(b"\n"):
                left = end - time.monotonic()
                if left <= 0 or not select.select([read_fd], [], [], left)[0]:
                    raise E2EError(f"Xvfb did not report a display: {self._read('xvfb.log')}")
                chunk = os.read(read_fd, 64)
                if not chunk:
                    raise E2EError(f"Xvfb exited: {self._read('xvfb.log')}")
                data += chunk
            self.display = ":" + data.decode().strip()
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)

    def stop_x_server(self) -> None:
        """The display goes away under whatever runs on it, as when an X server ends."""
        _stop(self._x)

    def _wm_ready(self) -> bool:
        if self._wm.poll() is not None:
            raise E2EError(f"openbox exited: {self._read('openbox.log')}")
        r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                           capture_output=True, text=True, timeout=10)
        return "window id" in r.stdout

    def _stop_program(self) -> None:
        """Stops, in order, what _open_program started."""

    def _program_processes(self) -> dict[str, subprocess.Popen | None]:
        """What _open_program started, by role."""
        return {}

    def processes(self) -> dict[str, int]:
        """The pids of this desktop's own processes that are running, by role ("Xvfb",
        "openbox", "xcompmgr", "tint2", and what the program under test needs)."""
        roles = {"Xvfb": self._x, "openbox": self._wm, "xcompmgr": self._comp,
                 "tint2": self._panel, **self._program_processes()}
        return {role: p.pid for role, p in roles.items() if p is not None and p.poll() is None}

    def _services(self) -> list:
        """What the programs talk to (a session bus): stopped after them."""
        return []

    def _program_strays(self) -> dict[int, tuple[str, str]]:
        return {}

    def close(self, keep: bool = False) -> None:
        """Stops everything this session started; safe to call more than once."""
        if self._closed:
            return
        self._closed = True
        self._stop_program()
        for proc in (*self._program_processes().values(), *(a.process for a in self.apps),
                     *self._services(), self._panel, self._comp, self._wm, self._x):
            _stop(proc)
        # Whatever is still ours now was not stopped by the orderly shutdown above.
        time.sleep(0.2)
        strays = descendants(os.getpid())
        strays = {pid: v for pid, v in strays.items() if v[0] != "Z"}
        for pid, v in self._program_strays().items():
            strays.setdefault(pid, v)
        self.leftovers = sorted((pid, cmd) for pid, (_, cmd) in strays.items())
        for pid in strays:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        _reap_orphans()
        if self.leftovers:
            log(f"killed processes left running: {self.leftovers}")
        if self.workdir:
            if keep or os.environ.get("ZINTARA_E2E_KEEP"):
                log(f"kept work directory {self.workdir}")
            else:
                shutil.rmtree(self.workdir, ignore_errors=True)

    # ----------------------------------------------------------------- X input and screen

    def xdotool(self, *args) -> str:
        r = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                           text=True, timeout=30)
        if r.returncode != 0:
            raise E2EError(f"xdotool {' '.join(map(str, args))} failed: {r.stderr.strip()}")
        return r.stdout

    def mouse_position(self) -> tuple[int, int]:
        out = self.xdotool("getmouselocation", "--shell")
        fields = dict(line.split("=", 1) for line in out.split())
        return int(fields["X"]), int(fields["Y"])

    def mouse_move(self, x: int, y: int) -> None:
        # Not "mousemove --sync": it waits for a motion event, and none comes (for about 15 s)
        # when the pointer is already there.
        self.xdotool("mousemove", x, y)
        wait_until(lambda: self.mouse_position() == (x, y), 5, f"the pointer to reach {x},{y}",
                   interval=0.02)

    def click(self, x: int, y: int, button: int = 1, repeat: int = 1) -> None:
        self.mouse_move(x, y)
        # A short pause lets Wine see the pointer arrive before the button goes down.
        time.sleep(0.1)
        self.xdotool("click", "--repeat", repeat, "--delay", 80, button)

    def double_click(self, x: int, y: int) -> None:
        self.click(x, y, 1, repeat=2)

    def right_click(self, x: int, y: int) -> None:
        self.click(x, y, 3)

    def key(self, *keys: str) -> None:
        self.xdotool("key", "--delay", 50, *keys)

    def type_text(self, text: str) -> None:
        self.xdotool("type", "--delay", 50, text)

    def x_windows(self, name: str) -> list[int]:
        """X window ids whose name matches the regular expression (xdotool search --name)."""
        r = subprocess.run(["xdotool", "search", "--name", name], env=self.env,
                           capture_output=True, text=True, timeout=30)
        return [int(line) for line in r.stdout.split()]

    def screenshot(self, name: str = "screen.png") -> str:
        """Grabs the whole display into the work directory; returns the file's path."""
        path = os.path.join(self.workdir, name)
        r = subprocess.run(["import", "-window", "root", path], env=self.env,
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0 or not os.path.isfile(path):
            raise E2EError(f"screenshot failed: {r.stderr.strip()}")
        return path

    @staticmethod
    def raw_pixels(path: str, crop: str, fmt: str) -> bytes:
        """An image file's pixels (optionally a crop such as "60x60+10+20") as raw bytes in
        `fmt` ("rgb", "rgba"), 8 bits per channel, top row first."""
        argv = ["convert", path, *(["-crop", crop] if crop else []), "-depth", "8", f"{fmt}:-"]
        return subprocess.run(argv, capture_output=True, check=True, timeout=60).stdout

    def jiggle(self, x: int, y: int, seconds: float) -> None:
        """Keeps the pointer moving over (x, y), a pixel either way, for `seconds`."""
        end = time.monotonic() + seconds
        step = 1
        while time.monotonic() < end:
            self.xdotool("mousemove", x + step, y)
            step = -step
            time.sleep(0.15)

    @staticmethod
    def pixel(path: str, x: int, y: int) -> tuple[int, int, int]:
        """The (r, g, b) of one pixel of an image file, 8 bits per channel."""
        argv = ["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "-alpha", "off", "rgb:-"]
        r = subprocess.run(argv, capture_output=True, timeout=60)
        if r.returncode != 0 or len(r.stdout) != 3:
            err = r.stderr.decode(errors="replace")
            raise E2EError(f"cannot read pixel {x},{y} of {path}: {err}")
        return tuple(r.stdout)

    # ----------------------------------------------------------------- the tray

    def x_windows_of_class(self, cls: str) -> list[int]:
        r = subprocess.run(["xdotool", "search", "--class", cls], env=self.env,
                           capture_output=True, text=True, timeout=30)
        return [int(line) for line in r.stdout.split()]

    def x_tree(self) -> list[dict]:
        """Every named window: id, name, size and absolute position, with its depth in the
        tree (xwininfo -root -tree, one call)."""
        r = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True,
                           text=True, timeout=30)
        windows = []
        for line in r.stdout.split("\n"):
            m = _TREE_LINE.match(line)
            if m:
                windows.append({
                    "id": int(m.group(2), 16), "depth": len(m.group(1)), "name": m.group(3),
                    "width": int(m.group(4)), "height": int(m.group(5)),
                    "x": int(m.group(6)), "y": int(m.group(7)),
                })
        return windows

    def xprop(self, window: int, *names: str) -> str:
        r = subprocess.run(["xprop", "-id", str(window), *names], env=self.env,
                           capture_output=True, text=True, timeout=30)
        return r.stdout


TINT2_CONFIG = f"""\
panel_items = TS
panel_position = bottom center horizontal
panel_size = 100% {PANEL_HEIGHT}
panel_layer = top
strut_policy = follow_size
panel_background_id = 0
taskbar_mode = single_desktop
systray_padding = 4 4 4
systray_icon_size = 22
systray_sort = ascending
"""

# A window line of xwininfo -tree: indent, id, name, class part, WxH+x+y, +absx+absy.
_TREE_LINE = re.compile(
    r'^(\s*)0x([0-9a-f]+) "(.*)":.*?\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+)\s*$'
)


def _stop(proc: subprocess.Popen | None, grace: float = 5) -> None:
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(grace)


def _reap_orphans() -> None:
    """Collects exited processes that were re-parented to us (we are a child subreaper)."""
    me = os.getpid()
    for pid, (ppid, state, _) in proc_table().items():
        if ppid == me and state == "Z":
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def main_guard(test) -> None:
    """Runs test() and turns its outcome into the exit status CTest expects."""
    t0 = time.monotonic()
    try:
        test()
    except E2EError as e:
        log(f"FAIL after {time.monotonic() - t0:.1f} s: {e}")
        sys.exit(1)
    log(f"PASS in {time.monotonic() - t0:.1f} s")

