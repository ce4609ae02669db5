#!/usr/bin/python3
"""CPU and memory of the native Linux program with 5 and 99 flies, walking and all of them
waiting (frozen under the mouse), beside what its own draws cost; prints a markdown table
for the README.

Usage: scripts/perf_linux.py [--seconds N] [--compositor]

Needs the linux build (build/linux/zintara) and the bench build (build/bench: the pipeline
benchmark); it builds both first. Each fly count gets its own desktop (the end-to-end
harness: Xvfb 1280x800, openbox, optionally xcompmgr). CPU is utime + stime from /proc per
second of wall time, in per cent of one core. The program counts the frames it draws (it
prints the count on SIGUSR1); "draws' own cost" is that rate times the pipeline benchmark's
CPU time per draw (load, decode, colour and alpha copy, premultiply), measured in the same
run before, between and after the desktops (the median of the three: on a shared machine one
of them is often far off); the program's CPU divided by it is the overhead ratio, whose
target is at most 1.5 with 99 walking flies. Peak memory is the program's VmHWM.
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
    result["draws_per_s"] = (f1 - f0) / wall
    return result


def freeze_round(s: LinuxSession, ids: list[int]) -> None:
    """The real pointer over every fly's body, one after the other, in one xdotool run."""
    moves = []
    for x, y in s.fly_positions(ids).values():
        moves += ["mousemove", str(x + e2e.FLY_BODY[0]), str(y + e2e.FLY_BODY[1]), "sleep",
                  "0.005"]
    if moves:
        subprocess.run(["xdotool", *moves], env=s.env, capture_output=True, timeout=60)


def measure_count(count: int, seconds: float, compositor: bool) -> dict:
    with LinuxSession(compositor=compositor, panel=False, deadline=4 * seconds + 600) as s:
        s.write_settings(f'"Flies"=dword:{count:08x}')
        s.mouse_move(2, 2)
        app = s.start()
        # Their windows, while the X server still has time to list them.
        ids = [w["id"] for w in s.wait_flies(count, timeout=60 + count)]
        time.sleep(3)
        walking = measure(s, app, seconds)
        # Every fly frozen: rounds of the pointer over each until none moves any more.
        # A minute at most: on a busy machine the pointer may never catch them all.
        end = time.monotonic() + 60
        while time.monotonic() < end:
            before = s.fly_positions(ids)
            freeze_round(s, ids)
            time.sleep(0.3)
            if s.fly_positions(ids) == before:
                break
        frozen = measure(s, app, seconds, during=lambda: freeze_round(s, ids))
        still = s.fly_positions(ids)
        time.sleep(0.5)
        moved = sum(1 for k, v in s.fly_positions(ids).items() if still.get(k) != v)
        peak = peak_kib(app.process.pid)
        s.mouse_move(2, 2)
        app.process.send_signal(signal.SIGTERM)
        if app.wait(30) != 0:
            raise e2e.E2EError("the program did not end in order")
    return {"flies": count, "walking": walking, "frozen": frozen, "frozen_moving": moved,
            "peak_kib": peak}


def ns_per_draw() -> float:
    r = subprocess.run([BENCH, "--benchmark_filter=^pipeline/all$", "--benchmark_format=json",
                        "--benchmark_repetitions=5", "--benchmark_min_time=0.2"],
                       capture_output=True, text=True, check=True, timeout=300)
    runs = [b["cpu_time"] for b in json.loads(r.stdout)["benchmarks"]
            if b.get("run_type") == "iteration"]
    return statistics.median(runs)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--compositor", action="store_true")
    args = parser.parse_args()
    for preset in ("linux", "bench"):
        subprocess.run(["cmake", "--preset", preset], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", preset], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    os.environ.setdefault("ZINTARA_LINUX_EXE", PROGRAM)
    draw_ns = [ns_per_draw()]
    results = []
    for count in COUNTS:
        results.append(measure_count(count, args.seconds, args.compositor))
        draw_ns.append(ns_per_draw())
    per_draw = statistics.median(draw_ns) / 1e9
    pct = lambda v: f"{100 * v:.1f} %"  # noqa: E731
    columns = ["zintara", "Xvfb", "openbox"] + (["xcompmgr"] if args.compositor else [])
    print(f"Pipeline benchmark: {per_draw * 1e6:.1f} µs CPU per draw "
          f"(the median of {', '.join(f'{n / 1000:.1f}' for n in draw_ns)} µs)")
    print()
    print("| Flies | Flies are | " + " | ".join(columns) +
          " | draws/s | draws' own cost | zintara ÷ draws' cost | peak memory |")
    print("|---" * (len(columns) + 6) + "|")
    for r in results:
        for state in ("walking", "frozen"):
            m = r[state]
            own = m["draws_per_s"] * per_draw
            ratio = f"{m['zintara'] / own:.2f}" if state == "walking" and own > 0 else "-"
            print(f"| {r['flies']} | {state} | " + " | ".join(pct(m[c]) for c in columns) +
                  f" | {m['draws_per_s']:.0f} | {pct(own)} | {ratio} | "
                  f"{r['peak_kib'] / 1024:.1f} MiB |")
    print()
    for r in results:
        print(f"- {r['flies']} flies: {r['frozen_moving']} moved in 0.5 s after the frozen "
              f"measurement; load average now {os.getloadavg()[0]:.2f}")
    worst = max(r["walking"]["zintara"] / (r["walking"]["draws_per_s"] * per_draw)
                for r in results if r["flies"] == 99)
    peak = max(r["peak_kib"] for r in results) / 1024
    print(f"- targets: 99 walking flies cost {worst:.2f} × their draws (≤ 1.5); "
          f"peak memory {peak:.1f} MiB (< 40)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
