"""A hundred flies under openbox, with and without a compositor: Close all flies leaves no
fly window and no window manager's frame behind 2 s later, with the X server idle; a fly
added right after is on the screen within 1 s; and rounds of adding 95 flies and closing
them every 4 s show the flies each time."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_e2e as e2e  # noqa: E402
from linux_e2e import LinuxSession, expect  # noqa: E402

HZ = os.sysconf("SC_CLK_TCK")
ROUNDS = 3


def cpu_seconds(pid: int) -> float:
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / HZ


def visible_flies(s: LinuxSession) -> int:
    return len(s.visible_ids("^" + e2e.FLY_NAME))


def command(s: LinuxSession, option: str):
    r = s.run(option)
    expect(r.returncode == 0, f"{option} gave {r.returncode}: {r.stderr}")


def add_flies(s: LinuxSession, count: int):
    for _ in range(count // 5):
        command(s, "--add-5-flies")


def close_all(s: LinuxSession, what: str) -> int:
    """Close all flies; 2 s later no fly window is left. Returns the root's children then
    (a frame the window manager has not yet taken down is one of them)."""
    start = time.monotonic()
    command(s, "--close-all-flies")
    time.sleep(max(0.0, start + 2 - time.monotonic()))
    left = len(s.flies(visible=None))
    expect(left == 0, f"{left} fly windows 2 s after Close all flies {what}")
    return len(s.stacking())


def scenario(compositor: bool):
    mode = "with a compositor" if compositor else "without a compositor"
    with LinuxSession(compositor=compositor, panel=False, deadline=240) as s:
        s.write_settings(f'"Flies"=dword:{95:08x}')
        s.mouse_move(2, 2)
        s.start()
        e2e.wait_until(lambda: len(s.flies(visible=None)) == 95, 120, "95 fly windows")
        add_flies(s, 5)
        e2e.wait_until(lambda: visible_flies(s) == 100, 60, "100 flies on the screen")
        time.sleep(3)  # walking

        children = close_all(s, "with 100 flies")
        x0, t0 = cpu_seconds(s._x.pid), time.monotonic()
        time.sleep(1)
        x_load = (cpu_seconds(s._x.pid) - x0) / (time.monotonic() - t0)
        e2e.log(f"figure: {mode}, the X server's CPU 2 to 3 s after: {100 * x_load:.0f} %")
        expect(x_load < 0.1, f"the X server is busy ({100 * x_load:.0f} % of a core) "
                             f"2 s after Close all flies {mode}")

        command(s, "--add-fly")
        added = time.monotonic()
        e2e.wait_until(lambda: visible_flies(s) == 1, 1, f"the fly added right after {mode}",
                       interval=0.05)
        e2e.log(f"figure: {mode}, a fly added is on the screen after "
                f"{time.monotonic() - added:.2f} s")

        close_all(s, "of one fly")
        for n in range(ROUNDS):
            start = time.monotonic()
            add_flies(s, 95)
            e2e.wait_until(lambda: visible_flies(s) == 95, 4,
                           f"round {n}: the 95 flies added on the screen {mode}", interval=0.2)
            time.sleep(max(0.0, start + 4 - time.monotonic()))
            close_all(s, f"in round {n}")

        # Whatever the window manager still had to take down is gone once the count holds.
        counts = [len(s.stacking())]

        def settled():
            time.sleep(1)
            counts.append(len(s.stacking()))
            return counts[-1] == counts[-2]

        e2e.wait_until(settled, 60, "the root's windows to settle", interval=0)
        expect(children == counts[-1], f"{children - counts[-1]} frames or windows left 2 s "
                                       f"after Close all flies with 100 flies {mode}")


def main():
    scenario(compositor=False)
    scenario(compositor=True)


if __name__ == "__main__":
    e2e.main_guard(main)
