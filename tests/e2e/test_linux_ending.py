"""How the native program ends when the world around it does: no display at all; a settings
file it cannot use (told at the start, left as it is, and no box holding up an end from
outside); the session manager's checkpoints and the session's end; a window manager's close of
the settings window; the display going away."""

import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_e2e as e2e  # noqa: E402
from linux_e2e import LinuxSession, expect  # noqa: E402
import xcb_binding  # noqa: E402

DEFAULTS = {"OnTop": ("REG_DWORD", 1), "Startup": ("REG_DWORD", 1), "Flies": ("REG_DWORD", 5)}


def without_display():
    """What needs no display never looks for one; the rest says plainly that there is none."""
    exe = os.path.abspath(os.environ["ZINTARA_LINUX_EXE"])
    bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    cases = [
        ("no DISPLAY", bare, [], 1, "cannot open display"),
        ("a display nobody serves", dict(bare, DISPLAY=":987"), [], 1, "cannot open display"),
        ("--help", bare, ["--help"], 0, "Usage: zintara"),
        ("--version", bare, ["--version"], 0, "zintara 1.3"),
        ("a bad option", bare, ["--fly-away"], 2, "unknown option '--fly-away'"),
    ]
    for what, env, args, code, said in cases:
        r = subprocess.run([exe, *args], env=env, capture_output=True, text=True, timeout=20,
                           stdin=subprocess.DEVNULL)
        expect(r.returncode == code, f"{what}: exit code {r.returncode}, not {code}")
        expect(said in r.stdout + r.stderr, f"{what}: said {r.stdout + r.stderr!r}")


def unusable_settings(s: LinuxSession):
    """A line added by hand: the start says which file and which line, the program runs on
    the defaults, the file stays as it was, and SIGTERM still ends the program at once."""
    os.makedirs(os.path.dirname(s.settings_file), exist_ok=True)
    damaged = (b'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\ZintaraPro]\n'
               b'"Flies"=dword:00000002\nflies = 2\n')
    with open(s.settings_file, "wb") as f:
        f.write(damaged)
    app = s.start()
    box = s.wait_visible("Zintara", timeout=20)
    said = e2e.wait_until(lambda: "cannot be used" in app.output() and app.output(), 10,
                          "the report on stderr")
    expect(s.settings_file in said and "line 5" in said, f"the report names {said!r}")
    s.xdotool("windowactivate", "--sync", box["id"])
    s.key("Return")
    s.wait_flies(5)
    start = time.monotonic()
    app.process.send_signal(signal.SIGTERM)
    code = app.wait(15)
    took = time.monotonic() - start
    expect(code == 1, f"exit code {code} after SIGTERM with a save that fails")
    expect(took < 2, f"SIGTERM took {took:.1f} s to end the program")
    expect("Failed to set data for 'OnTop'" in app.output(), f"stderr: {app.output()!r}")
    with open(s.settings_file, "rb") as f:
        expect(f.read() == damaged, "the damaged settings file was changed")


class SessionManager:
    """The test's own XSMP session manager (tests/e2e/session)."""

    def __init__(self, s: LinuxSession):
        self.process = subprocess.Popen([os.environ["ZINTARA_FAKE_SESSION_MANAGER"]],
                                        env=s.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        s.apps.append(e2e.App(self.process, os.devnull, ("session manager",)))
        self.seen: list[str] = []
        self.lines: queue.Queue[str] = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self.line(10)
        expect(first.startswith("SESSION_MANAGER="), f"the session manager said {first!r}")
        self.address = first.split("=", 1)[1]

    def _read(self) -> None:
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def line(self, timeout: float) -> str:
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise e2e.E2EError(f"the session manager said nothing in {timeout:.0f} s after "
                               f"{self.seen}") from None
        self.seen.append(line)
        return line

    def wait_for(self, prefix: str, timeout: float = 15) -> str:
        end = time.monotonic() + timeout
        while True:
            line = self.line(max(0.1, end - time.monotonic()))
            if line.startswith(prefix):
                return line

    def send(self, command: str) -> None:
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()


def session(s: LinuxSession):
    """A checkpoint ends nothing and saves nothing; every save asks the session not to start
    the program again (its auto-start entry does); the session's end saves and ends it."""
    sm = SessionManager(s)
    app = s.start(env=dict(s.env, SESSION_MANAGER=sm.address))
    sm.wait_for("registered")
    s.wait_flies(5)
    for command in ("checkpoint", "shutdown"):
        sm.send(command)
        done = sm.wait_for("save-done")
        expect(done == "save-done 1", f"{command}: {done}")
        hints = [line for line in sm.seen if line.startswith("property RestartStyleHint")]
        expect(hints and hints[-1] == "property RestartStyleHint 3",
               f"{command}: the restart hint {hints} (3 is RestartNever)")
        time.sleep(1)
        expect(app.running, f"the program ended at the session's {command}")
        expect(s.settings() is None, f"the session's {command} wrote the settings")
    start = time.monotonic()
    sm.send("die")
    code = app.wait(15)
    expect(code == 0, f"exit code {code} at the session's end")
    expect(time.monotonic() - start < 2, "the session's end took more than 2 s")
    expect(s.settings() == DEFAULTS, f"saved settings {s.settings()}")


def window_managers_close(s: LinuxSession):
    """The settings window asks for no minimise, maximise or close button (Motif hints: move
    only, a border and a title); a close that a window manager still delivers (openbox keeps
    its buttons whatever the hints say) is the main form's close: save, exit 0."""
    s.write_settings('"Flies"=dword:00000001', '"OnTop"=dword:00000000')
    app = s.start()
    s.wait_flies(1)
    r = s.run("--settings")
    expect(r.returncode == 0, f"--settings gave {r.returncode}: {r.stderr}")
    window = s.wait_visible(e2e.SETTINGS_CAPTION)
    hints = s.xprop(window["id"], "_MOTIF_WM_HINTS")
    words = [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", hints)]
    expect(len(words) >= 3, f"no Motif hints on the settings window: {hints}")
    flags, functions, decorations = words[:3]
    move, border, title = 4, 2, 8
    expect(flags & 1 and functions == move, f"functions beyond moving: {hints}")
    expect(flags & 2 and decorations == border | title, f"decorations beyond a title: {hints}")
    with xcb_binding.Connection(s.display) as x:
        x.ask_to_close(window["id"])
    code = app.wait(15)
    expect(code == 0, f"exit code {code} after the window manager closed the settings window")
    expect(s.settings() == {"OnTop": ("REG_DWORD", 0), "Startup": ("REG_DWORD", 1),
                            "Flies": ("REG_DWORD", 1)}, f"saved settings {s.settings()}")


def display_goes_away(s: LinuxSession):
    """The X server ends under the program: the settings are saved before it goes."""
    app = s.start()
    s.wait_flies(5)
    s.stop_x_server()
    code = app.wait(15)
    expect(code != 0, "the program reported a lost display as success")
    expect(s.settings() == DEFAULTS, f"saved settings {s.settings()}")


def main():
    without_display()
    with LinuxSession() as s:
        unusable_settings(s)
    with LinuxSession() as s:
        session(s)
    with LinuxSession() as s:
        window_managers_close(s)
    with LinuxSession() as s:
        display_goes_away(s)


if __name__ == "__main__":
    e2e.main_guard(main)
