#!/usr/bin/python3
"""What walking flies cost the whole desktop on Linux: the CPU of the program, the X server,
the window manager and the compositor, with 5 and 99 walking flies, without and with a
compositor; optionally beside an earlier build, alternated with it, with the ratios.

Usage: scripts/perf_linux.py [--seconds N] [--repeats R] [--before EXE] [--frozen]
                             [--pipeline]

Builds the linux preset first. Each measurement gets its own desktop (the end-to-end
harness: Xvfb 1280x800, openbox, xcompmgr when compositing), starts the program with the
fly count in its settings, waits for every fly window, lets them walk 3 s and measures N
seconds (default 15). CPU is utime + stime from /proc per second of wall time, in per cent
of one core; "desktop" is the sum of the four. The program counts the frames it draws (it
prints the count on SIGUSR1): "µs/draw" is the desktop's CPU per frame drawn. "Shown px/s" is
what the user sees of the walking: after the CPU's seconds, the fly windows' positions on
the screen are read four times a second for 8 s and their moves added up (a window manager
that falls behind shows fewer moves than the program draws).

--before EXE measures that build too, alternated with this one (before, now, before, now,
... R times each, default 2), and prints now ÷ before for the desktop's CPU and per draw.
--frozen adds rows with every fly waiting under the mouse (the pointer moved over each once a
second). --pipeline adds the draws' own cost: the draws per second times the pipeline
benchmark's CPU time per draw (the bench preset, run before, between and after the desktops;
the median of them), and the program's CPU divided by it, whose target is at most 1.5 with 99
walking flies. Peak memory is the program's VmHWM.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import linux_e2e as e2e  # noqa: E402
from linux_e2e import LinuxSession  # noqa: E402

PROGRAM = os.path.join(ROOT, "build", "linux", "zintara")
BENCH = os.path.join(ROOT, "build", "bench", "bench", "zin_frame_bench")
COUNTS = (5, 99)
PROCESSES = ("zintara", "Xvfb", "openbox", "xcompmgr")
HZ = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid: int) -> float:
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / HZ


def peak_kib(pid: int) -> int:
    with open(f"/proc/{pid}/status") as f:
        m = re.search(r"VmHWM:\s+(\d+) kB", f.read())
    return int(m.group(1)) if m else 0


def measure(s: LinuxSession, app, seconds: float, during=None) -> dict:
    own = s.processes()
    pids = {"zintara": app.process.pid,
            **{role: own[role] for role in ("Xvfb", "openbox", "xcompmgr") if role in own}}
    f0 = s.frames_drawn(app)
    c0 = {name: cpu_seconds(pid) for name, pid in pids.items()}
    t0 = time.monotonic()
    while time.monotonic() - t0 < seconds:
        if during:
            during()
        time.sleep(min(1.0, max(0.0, seconds - (time.monotonic() - t0))))
    wall = time.monotonic() - t0
    c1 = {name: cpu_seconds(pid) for name, pid in pids.items()}
    f1 = s.frames_drawn(app)
    result = {name: (c1[name] - c0[name]) / wall for name in pids}
    result["desktop"] = sum(result.values())
    result["draws_per_s"] = (f1 - f0) / wall
    result["load"] = os.getloadavg()[0]
    return result


def freeze_round(s: LinuxSession, ids: list[int]) -> None:
    """The real pointer over every fly's body, one after the other, in one xdotool run."""
    moves = []
    for x, y in s.fly_positions(ids).values():
        moves += ["mousemove", str(x + e2e.FLY_BODY[0]), str(y + e2e.FLY_BODY[1]), "sleep",
                  "0.005"]
    if moves:
        subprocess.run(["xdotool", *moves], env=s.env, capture_output=True, timeout=60)


def shown_motion(s: LinuxSession, ids: list[int], seconds: float = 8) -> float:
    """Pixels a second the fly windows moved on the screen, read four times a second."""
    t0 = time.monotonic()
    before, moved = s.fly_positions(ids), 0.0
    while time.monotonic() - t0 < seconds:
        time.sleep(0.25)
        now = s.fly_positions(ids)
        for window, (x, y) in now.items():
            if window in before:
                moved += ((x - before[window][0]) ** 2 + (y - before[window][1]) ** 2) ** 0.5
        before = now
    return moved / (time.monotonic() - t0)


def measure_desktop(exe: str, count: int, compositor: bool, seconds: float,
                    frozen: bool) -> dict:
    os.environ["ZINTARA_LINUX_EXE"] = exe
    with LinuxSession(compositor=compositor, panel=False, deadline=4 * seconds + 600) as s:
        s.write_settings(f'"Flies"=dword:{count:08x}')
        s.mouse_move(2, 2)
        app = s.start()
        # Their windows, while the X server still has time to list them.
        ids = [w["id"] for w in s.wait_flies(count, timeout=60 + count)]
        time.sleep(3)
        result = {"walking": measure(s, app, seconds)}
        result["walking"]["shown_px_per_s"] = shown_motion(s, ids)
        if frozen:
            # Every fly frozen: rounds of the pointer over each until none moves any more.
            # A minute at most: on a busy machine the pointer may never catch them all.
            end = time.monotonic() + 60
            while time.monotonic() < end:
                before = s.fly_positions(ids)
                freeze_round(s, ids)
                time.sleep(0.3)
                if s.fly_positions(ids) == before:
                    break
            result["frozen"] = measure(s, app, seconds, during=lambda: freeze_round(s, ids))
        result["peak_kib"] = peak_kib(app.process.pid)
        s.mouse_move(2, 2)
        app.process.send_signal(signal.SIGTERM)
        if app.wait(30) != 0:
            raise e2e.E2EError("the program did not end in order")
    return result


def ns_per_draw() -> float:
    r = subprocess.run([BENCH, "--benchmark_filter=^pipeline/all$", "--benchmark_format=json",
                        "--benchmark_repetitions=5", "--benchmark_min_time=0.2"],
                       capture_output=True, text=True, check=True, timeout=300)
    runs = [b["cpu_time"] for b in json.loads(r.stdout)["benchmarks"]
            if b.get("run_type") == "iteration"]
    return statistics.median(runs)


def median_of(runs: list[dict], key: str) -> float:
    return statistics.median(r[key] for r in runs)


def spread(runs: list[dict], key: str, scale: float = 100) -> str:
    values = [scale * r[key] for r in runs]
    return f"{min(values):.0f}–{max(values):.0f}" if len(values) > 1 else f"{values[0]:.0f}"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--repeats", type=int, default=2)
    parser.add_argument("--before", help="an earlier build of zintara to measure alongside")
    parser.add_argument("--frozen", action="store_true")
    parser.add_argument("--pipeline", action="store_true")
    args = parser.parse_args()
    presets = ("linux", "bench") if args.pipeline else ("linux",)
    for preset in presets:
        subprocess.run(["cmake", "--preset", preset], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", preset], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    builds = {"now": PROGRAM}
    if args.before:
        builds = {"before": os.path.abspath(args.before), "now": PROGRAM}
    repeats = args.repeats if args.before else 1
    draw_ns = [ns_per_draw()] if args.pipeline else []
    # (compositor, count, build) -> the runs' results
    runs: dict[tuple[bool, int, str], list[dict]] = {}
    for compositor in (False, True):
        for count in COUNTS:
            for _ in range(repeats):
                for name, exe in builds.items():
                    r = measure_desktop(exe, count, compositor, args.seconds, args.frozen)
                    runs.setdefault((compositor, count, name), []).append(r)
                    w = r["walking"]
                    e2e.log(f"{'with' if compositor else 'without'} compositor, {count} flies, "
                            f"{name}: desktop {100 * w['desktop']:.1f} %, "
                            f"{w['draws_per_s']:.0f} draws/s, load {w['load']:.2f}")
        if args.pipeline:
            draw_ns.append(ns_per_draw())

    pct = lambda v: f"{100 * v:.1f} %"  # noqa: E731
    per_draw = statistics.median(draw_ns) / 1e9 if draw_ns else None
    if per_draw:
        print(f"Pipeline benchmark: {per_draw * 1e6:.1f} µs CPU per draw "
              f"(the median of {', '.join(f'{n / 1000:.1f}' for n in draw_ns)} µs)")
        print()
    states = ("walking", "frozen") if args.frozen else ("walking",)
    header = ["Compositor", "Flies", "Flies are", "Build", *PROCESSES, "desktop",
              "desktop (spread)", "draws/s", "µs/draw", "shown px/s", "peak memory"]
    if per_draw:
        header += ["draws' own cost", "zintara ÷ draws' cost"]
    print("| " + " | ".join(header) + " |")
    print("|---" * len(header) + "|")
    for (compositor, count, name), results in runs.items():
        for state in states:
            m = [r[state] for r in results]
            cells = ["xcompmgr" if compositor else "none", str(count), state, name]
            cells += [pct(median_of(m, p)) if p in m[0] else "-" for p in PROCESSES]
            desktop = median_of(m, "desktop")
            draws = median_of(m, "draws_per_s")
            cells += [pct(desktop), f"{spread(m, 'desktop')} %", f"{draws:.0f}",
                      f"{1e6 * desktop / draws:.0f}" if draws else "-",
                      f"{median_of(m, 'shown_px_per_s'):.0f}" if state == "walking" else "-",
                      f"{max(r['peak_kib'] for r in results) / 1024:.1f} MiB"]
            if per_draw:
                own = draws * per_draw
                ratio = median_of(m, "zintara") / own if state == "walking" and own else None
                cells += [pct(own), f"{ratio:.2f}" if ratio else "-"]
            print("| " + " | ".join(cells) + " |")
    if args.before:
        print()
        print("| Compositor | Flies | desktop now ÷ before | µs/draw now ÷ before "
              "| draws/s now ÷ before | shown px/s now ÷ before |")
        print("|---|---|---|---|---|---|")
        for compositor in (False, True):
            for count in COUNTS:
                b = [r["walking"] for r in runs[(compositor, count, "before")]]
                n = [r["walking"] for r in runs[(compositor, count, "now")]]
                desk = median_of(n, "desktop") / median_of(b, "desktop")
                pace = median_of(n, "draws_per_s") / median_of(b, "draws_per_s")
                shown = median_of(n, "shown_px_per_s") / median_of(b, "shown_px_per_s")
                print(f"| {'xcompmgr' if compositor else 'none'} | {count} | {desk:.2f} | "
                      f"{desk / pace:.2f} | {pace:.2f} | {shown:.2f} |")
    print()
    loads = [r[s]["load"] for results in runs.values() for r in results for s in states]
    print(f"- load average during the runs: {min(loads):.2f}–{max(loads):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
