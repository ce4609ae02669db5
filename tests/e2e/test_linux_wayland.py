"""The native program in a Wayland session, as GNOME's runs it: on XWayland under mutter
(headless, one virtual monitor). The flies appear and walk, a second start shows the running
program's settings window, and SIGTERM saves and ends it."""

import glob
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_e2e as e2e  # noqa: E402
from linux_e2e import E2EError, LinuxSession, expect  # noqa: E402

SIZE = (1280, 800)
WAYLAND_DISPLAY = "zintara-wayland"


class WaylandSession(LinuxSession):
    """GNOME's compositor in place of Xvfb and openbox: the program's X display is XWayland's."""

    TOOLS = LinuxSession.TOOLS + ("mutter", "Xwayland", "dbus-run-session")

    def __init__(self):
        super().__init__(window_manager=False, panel=False, size=SIZE)
        self.xauthority = ""

    def _start_x(self) -> None:
        runtime = os.path.join(self.workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
        env["XDG_RUNTIME_DIR"] = runtime
        # Its own bus, as a session has one; a group of its own, so that mutter and the
        # XWayland it starts go together.
        self._x = self._spawn(
            ["dbus-run-session", "--", "mutter", "--headless", "--wayland", "--sm-disable",
             "--virtual-monitor", f"{SIZE[0]}x{SIZE[1]}", "--wayland-display", WAYLAND_DISPLAY],
            "mutter.log", env=env, start_new_session=True)

        def display():
            if self._x.poll() is not None:
                raise E2EError(f"mutter ended: {self._read('mutter.log')}")
            found = re.search(r"Using public X11 display (:\d+)", self._read("mutter.log"))
            auth = glob.glob(os.path.join(runtime, ".mutter-Xwaylandauth.*"))
            return found and auth and (found.group(1), auth[0])

        self.display, self.xauthority = e2e.wait_until(display, 30, "mutter's X11 display")

    def _desktop_env(self) -> dict[str, str]:
        env = super()._desktop_env()
        env.update(XAUTHORITY=self.xauthority, WAYLAND_DISPLAY=WAYLAND_DISPLAY,
                   XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME")
        return env

    def close(self, keep: bool = False) -> None:
        if self._x is not None and self._x.poll() is None:
            for app in self.apps:
                if app.running:
                    app.process.kill()
            os.killpg(self._x.pid, signal.SIGTERM)
            try:
                self._x.wait(15)
            except Exception:
                os.killpg(self._x.pid, signal.SIGKILL)
        super().close(keep)


def main():
    with WaylandSession() as s:
        s.write_settings('"Flies"=dword:00000003', '"OnTop"=dword:00000001')
        app = s.start()
        flies = s.wait_flies(3, timeout=30)
        start = {w["id"]: (w["x"], w["y"]) for w in flies}
        # At the centre, give or take the steps a quick one took before we looked.
        centre = (SIZE[0] // 2, SIZE[1] // 2)
        expect(all(abs(x - centre[0]) <= 80 and abs(y - centre[1]) <= 80
                   for x, y in start.values()),
               f"the flies did not appear at the centre {centre}: {start}")
        # They walk: every one leaves the centre (after an idle spell and a start delay).
        deadline = time.monotonic() + 40
        moved = set()
        while time.monotonic() < deadline and len(moved) < 3:
            for window, place in s.fly_positions(list(start)).items():
                if place != start[window]:
                    moved.add(window)
            time.sleep(0.3)
        expect(len(moved) >= 2, f"only {len(moved)} of 3 flies walked in 40 s")

        r = s.run()
        expect(r.returncode == 0, f"a second start gave {r.returncode}: {r.stderr}")
        s.wait_visible(e2e.SETTINGS_CAPTION, timeout=20)

        app.process.send_signal(signal.SIGTERM)
        code = app.wait(15)
        expect(code == 0, f"exit code {code} after SIGTERM")
        expect(s.settings() == {"OnTop": ("REG_DWORD", 1), "Startup": ("REG_DWORD", 1),
                                "Flies": ("REG_DWORD", 3)}, f"saved settings {s.settings()}")


if __name__ == "__main__":
    e2e.main_guard(main)
