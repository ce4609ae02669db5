"""One program per user and display, without races: starts at the same moment end with one
program, a program killed without its end is taken over, the display's spellings reach one
program, a runtime folder too long for a socket's name or none at all, answers that come only
once the command has run (after a message box too), --exit waiting for the program's end, and
a program that does not answer."""

import fcntl
import os
import re
import shutil
import signal
import socket
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_e2e as e2e  # noqa: E402
from desktop import App, proc_table  # noqa: E402
from linux_e2e import LinuxSession, expect  # noqa: E402
import xcb_binding  # noqa: E402

SETTINGS = "^" + re.escape(e2e.SETTINGS_CAPTION) + "$"
NOTICE = "zintara: waiting for the running program's message box to be closed"
ENDED = "zintara: the running program has ended\n"
UID = os.getuid()
EXIT = 6  # the tray menu's Exit, counted from its top with the arrow keys
SHORT_TEMPS: list[str] = []


def socket_path(s: LinuxSession) -> str:
    """Where the program of the session's display listens: in the runtime folder, or, where a
    deep work folder leaves no room for the name, under a name of its own in the user's folder
    under the temporary folder."""
    plain = os.path.join(s.runtime, f"zintara-_{s.display[1:]}.socket")
    if len(plain) <= 107:
        return plain
    digest = 0xcbf29ce484222325
    for byte in f"{os.path.normpath(s.runtime)}\n{s.display}".encode():
        digest = ((digest ^ byte) * 0x100000001b3) % (1 << 64)
    name = f"zintara-{UID}/zintara-{digest:016x}.socket"
    temp = s.env.get("TMPDIR", "")
    temp = temp if temp.startswith("/") else "/tmp"
    return os.path.join(temp if len(os.path.join(temp, name)) <= 107 else "/tmp", name)


def short_temp() -> str:
    """A temporary folder of a short path (under the test's own folder a socket's name may not
    fit), removed at the end."""
    path = tempfile.mkdtemp(prefix="zin-e2e-", dir="/tmp")
    SHORT_TEMPS.append(path)
    return path


def fly_windows(s: LinuxSession) -> int:
    return len(s.flies(visible=None))


def running(s: LinuxSession) -> list:
    return [app for app in s.apps if app.running and app.args != ("backdrop",)]


def process_state(pid: int) -> str | None:
    """The state letter of a process ("Z" for one that has ended but is not collected yet),
    None when there is no such process."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    return text[text.rfind(")") + 2]


def stop(app, codes=(0,)):
    app.process.send_signal(signal.SIGTERM)
    code = app.wait(15)
    expect(code in codes, f"exit code {code} after SIGTERM")


def quiet(r, what: str):
    expect(r.returncode == 0, f"{what} gave {r.returncode}: {r.stderr!r}")
    expect(r.stdout == "" and r.stderr == "", f"{what} said {r.stdout!r} {r.stderr!r}")


def settings_shown(s: LinuxSession, timeout: float = 10):
    e2e.wait_until(lambda: s.visible_ids(SETTINGS), timeout, "the settings window")


def wait_box(s: LinuxSession, timeout: float = 20) -> dict:
    """A message box captioned "Zintara" (not the tray's icon, whose name differs only in case,
    which xdotool's search ignores)."""
    panel_top = s.size[1] - 30

    def box():
        shown = s.visible_ids("^Zintara$")
        return [w for w in s.x_tree()
                if w["id"] in shown and w["name"] == "Zintara" and w["y"] < panel_top]

    return e2e.wait_until(box, timeout, "a message box")[0]


def close_box(s: LinuxSession, box: dict):
    s.xdotool("windowactivate", "--sync", box["id"])
    s.key("Return")


def ask_to_close(s: LinuxSession, window: int):
    """What a window manager's close button sends (the settings window has no such button)."""
    with xcb_binding.Connection(s.display) as x:
        x.ask_to_close(window)


def choose_from_tray(s: LinuxSession, item: int):
    """Right click on the tray icon, then the item, with the arrow keys and Enter."""
    s.open_tray_menu()
    s.key(*(["Down"] * item), "Return")


# ----------------------------------------------------------------- the claim


def start_together(s: LinuxSession, count: int) -> list[App]:
    """`count` plain starts let go at the same moment: each waits for a lock the test holds
    (util-linux's flock), then becomes the program."""
    gate = os.path.join(s.workdir, "gate")
    with open(gate, "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        apps = []
        for _ in range(count):
            out_name = f"app{len(s.apps)}.log"
            argv = ["sh", "-c", 'flock -s "$0" true && exec "$1"', gate, s.exe]
            app = App(s._spawn(argv, out_name), os.path.join(s.workdir, out_name), ())
            s.apps.append(app)
            apps.append(app)

        def all_waiting():
            waiting = {ppid for ppid, _, cmd in proc_table().values() if cmd.startswith("flock")}
            return all(app.process.pid in waiting for app in apps)

        e2e.wait_until(all_waiting, 20, "the starts to wait at the gate")
        fcntl.flock(held, fcntl.LOCK_UN)
    e2e.log(f"let {count} starts go at once")
    return apps


def starts_at_the_same_moment(s: LinuxSession):
    """Three plain starts at once, several times: one program with one set of flies; the
    others show its settings window and end, saying nothing."""
    s.write_settings('"Flies"=dword:00000002')
    for round_ in range(4):
        apps = start_together(s, 3)
        e2e.wait_until(lambda: len([a for a in apps if a.running]) <= 1, 30,
                       "all starts but one to end")
        program = [a for a in apps if a.running]
        expect(len(program) == 1, f"round {round_}: no program runs")
        for app in apps:
            if app is not program[0]:
                code = app.wait(1)
                expect(code == 0, f"round {round_}: a second start gave {code}: {app.output()}")
                expect(app.output() == "", f"round {round_}: a second start said {app.output()!r}")
        s.wait_flies(2)
        settings_shown(s)
        expect(fly_windows(s) == 2, f"round {round_}: {fly_windows(s)} fly windows")
        stop(program[0])
        expect(not os.path.exists(socket_path(s)), "the socket outlived its program")
        e2e.wait_until(lambda: fly_windows(s) == 0, 10, "the flies to go with the program")


def killed_program(s: LinuxSession):
    """SIGKILL leaves the socket behind; the next start takes it over and is reachable."""
    s.write_settings('"Flies"=dword:00000002')
    app = s.start()
    s.wait_flies(2)
    app.process.kill()
    app.wait(10)
    path = socket_path(s)
    expect(os.path.exists(path) and stat.S_ISSOCK(os.lstat(path).st_mode),
           "the killed program left no socket behind")
    e2e.wait_until(lambda: fly_windows(s) == 0, 10, "the killed program's flies to go")
    app = s.start()
    s.wait_flies(2)
    quiet(s.run("--add-fly"), "--add-fly after the take-over")
    expect(fly_windows(s) == 3, f"{fly_windows(s)} fly windows after --add-fly")
    expect(running(s) == [app], "more than one program runs")
    stop(app)


def display_spellings(s: LinuxSession):
    """":N", ":N.0", "unix:N" and "unix:N.0" are one display; the socket answers a command it
    does not know with "unknown" and lets a start that says nothing go."""
    s.write_settings('"Flies"=dword:00000001')
    app = s.start()
    s.wait_flies(1)
    number = s.display[1:]
    for spelling in (f":{number}.0", f"unix:{number}", f"unix:{number}.0"):
        before = fly_windows(s)
        quiet(s.run("--add-fly", env=dict(s.env, DISPLAY=spelling)), f"--add-fly on {spelling}")
        expect(fly_windows(s) == before + 1, f"{spelling}: {fly_windows(s)} fly windows")
    expect(running(s) == [app], "another spelling of the display started a second program")

    with socket.socket(socket.AF_UNIX) as c:
        c.settimeout(20)
        c.connect(socket_path(s))
        c.sendall(b"--no-such-command\n")
        expect(c.makefile().readline() == "unknown\n", "an unknown command was not refused")
    with socket.socket(socket.AF_UNIX) as c:
        c.settimeout(20)
        c.connect(socket_path(s))
        t0 = time.monotonic()
        expect(c.recv(64) == b"", "a start that says nothing was answered")
        expect(time.monotonic() - t0 < 15, "a start that says nothing was kept")
    expect(app.running, "the program ended")
    stop(app)


def long_runtime_folder(s: LinuxSession):
    """A runtime folder whose socket path would not fit sun_path: a short name in the user's
    own folder under the temporary folder."""
    runtime = os.path.join(s.workdir, "r" * 60, "u" * 60)
    os.makedirs(runtime, mode=0o700)
    expect(len(os.path.join(runtime, f"zintara-_{s.display[1:]}.socket")) > 107,
           "the runtime folder is not long enough to test anything")
    temp = short_temp()
    env = dict(s.env, XDG_RUNTIME_DIR=runtime, TMPDIR=temp)
    s.write_settings('"Flies"=dword:00000001')
    app = s.start(env=env)
    s.wait_flies(1)
    folder = os.path.join(temp, f"zintara-{UID}")
    expect(os.path.isdir(folder) and stat.S_IMODE(os.lstat(folder).st_mode) == 0o700,
           "the user's own folder is not there with mode 0700")
    sockets = [n for n in os.listdir(folder) if n.endswith(".socket")]
    expect(len(sockets) == 1 and re.fullmatch(r"zintara-[0-9a-f]{16}\.socket", sockets[0]),
           f"sockets in the user's folder: {sockets}")
    quiet(s.run(env=env), "a second start")
    settings_shown(s)
    expect(running(s) == [app], "a second program runs")
    stop(app)
    expect(os.listdir(folder) == [sockets[0].replace(".socket", ".lock")],
           f"left in the user's folder: {os.listdir(folder)}")


def no_runtime_folder(s: LinuxSession):
    """Without XDG_RUNTIME_DIR the program makes its own folder, mode 0700, under the
    temporary folder; one that is not the user's alone is refused, and the program runs all
    the same, saying so."""
    env = dict(s.env)
    del env["XDG_RUNTIME_DIR"]
    temp = short_temp()
    env["TMPDIR"] = temp
    folder = os.path.join(temp, f"zintara-{UID}")
    s.write_settings('"Flies"=dword:00000001')
    app = s.start(env=env)
    s.wait_flies(1)
    st = os.lstat(folder)
    expect(stat.S_ISDIR(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o700 and st.st_uid == UID,
           f"the fallback folder: mode {oct(st.st_mode)}, owner {st.st_uid}")
    expect(os.path.exists(os.path.join(folder, f"zintara-_{s.display[1:]}.socket")),
           f"no socket in the fallback folder: {os.listdir(folder)}")
    quiet(s.run("--add-fly", env=env), "--add-fly")
    expect(fly_windows(s) == 2, f"{fly_windows(s)} fly windows after --add-fly")
    r = s.run("--exit", env=env)
    expect(r.returncode == 0 and r.stdout == ENDED, f"--exit: {r.returncode} {r.stdout!r}")
    expect(app.wait(5) == 255, "exit code after --exit")

    refusals = [
        ("open to others", lambda f: (os.mkdir(f), os.chmod(f, 0o755)),
         "its mode is 0755, not 0700"),
        ("a link to a folder of the user's", lambda f: (os.mkdir(f + "-real", 0o700),
                                                        os.symlink(f + "-real", f)),
         "it is a symbolic link"),
    ]
    if UID == 0:
        refusals.append(("another user's", lambda f: (os.mkdir(f, 0o700),
                                                      os.chown(f, 65534, 65534)),
                         "it belongs to another user"))
    for i, (what, make, problem) in enumerate(refusals):
        temp = short_temp()
        folder = os.path.join(temp, f"zintara-{UID}")
        make(folder)
        before = (os.lstat(folder), sorted(os.listdir(folder)))
        refused_env = dict(env, TMPDIR=temp)
        app = s.start(env=refused_env)
        s.wait_flies(1)
        said = (f"zintara: {folder}: {problem}: other starts of zintara cannot reach this "
                "program, nor keep another from running beside it")
        e2e.wait_until(lambda: said in app.output(), 10, f"{what}: the program's word on it")
        after = (os.lstat(folder), sorted(os.listdir(folder)))
        expect((after[0].st_mode, after[0].st_uid, after[1]) ==
               (before[0].st_mode, before[0].st_uid, before[1]), f"{what}: the folder changed")
        r = s.run("--exit", env=refused_env)
        expect(r.returncode == 1 and "a running program cannot be reached" in r.stderr,
               f"{what}: --exit gave {r.returncode}: {r.stderr!r}")
        expect(app.running, f"{what}: the program ended")
        stop(app)


# ----------------------------------------------------------------- the answers


def answers_once_the_command_has_run(s: LinuxSession):
    """Each command's start returns once what it did is on the display."""
    s.write_settings('"Flies"=dword:00000001')
    app = s.start()
    s.wait_flies(1)
    for i in range(5):
        before = fly_windows(s)
        quiet(s.run("--add-fly"), "--add-fly")
        expect(fly_windows(s) == before + 1, f"try {i}: --add-fly returned before its fly existed")
    before = fly_windows(s)
    quiet(s.run("--add-5-flies"), "--add-5-flies")
    expect(fly_windows(s) == before + 5, "--add-5-flies returned before its flies existed")
    quiet(s.run("--close-all-flies"), "--close-all-flies")
    expect(fly_windows(s) == 0, "--close-all-flies returned while flies were left")
    stop(app)


def add_fly_held_by(s: LinuxSession, box, flies_before: int) -> None:
    """A second start's --add-fly while `box` is open: it waits, saying so, and adds its fly
    only once the box is closed, returning after that."""
    client = s.start("--add-fly")
    e2e.wait_until(lambda: NOTICE in client.output(), 15, "the waiting start's notice")
    time.sleep(1.0)
    expect(client.running, "the command was answered while the box was open")
    expect(fly_windows(s) == flies_before, "a fly was added while the box was open")
    close_box(s, box)
    code = client.wait(20)
    expect(code == 0, f"the waiting start gave {code}: {client.output()}")


def command_while_the_start_shows_a_box(s: LinuxSession):
    """A damaged settings file: the start's box holds a second start's command, which runs
    once the box is closed; the waiting start says what it waits for."""
    os.makedirs(os.path.dirname(s.settings_file), exist_ok=True)
    with open(s.settings_file, "w") as f:
        f.write("not a settings file\n")
    app = s.start()
    add_fly_held_by(s, wait_box(s), 0)
    # Five flies of the defaults and the one asked for.
    e2e.wait_until(lambda: fly_windows(s) == 6, 20, "six fly windows")
    expect(running(s) == [app], "a second program runs")
    # Its settings cannot be saved: the end says so and gives 1.
    stop(app, codes=(0, 1))
    os.remove(s.settings_file)


def unwritable_settings(s: LinuxSession):
    """Makes every save fail (a file in place of the settings' folder; the test may run as
    root, whom no mode stops); returns what puts the folder back."""
    folder = os.path.dirname(s.settings_file)
    kept = folder + ".kept"
    os.rename(folder, kept)
    with open(folder, "w"):
        pass

    def restore():
        os.remove(folder)
        os.rename(kept, folder)

    return restore


def command_held_by_a_box_runs_when_it_closes(s: LinuxSession):
    """Closing the settings window saves the settings; a save that fails says so in a box and
    the program goes on. A second start's --add-fly that comes meanwhile waits for the box,
    runs once it is closed, and only then does the start return."""
    s.write_settings('"Flies"=dword:00000001')
    app = s.start("--settings")
    s.wait_flies(1)
    settings_shown(s, timeout=20)
    window = s.window_named(e2e.SETTINGS_CAPTION)
    restore = unwritable_settings(s)
    try:
        ask_to_close(s, window["id"])
        add_fly_held_by(s, wait_box(s), 1)
        expect(fly_windows(s) == 2, "the start returned before the fly existed")
    finally:
        restore()
    expect(running(s) == [app], "the program ended, or a second one runs")
    stop(app)


def command_while_the_program_shows_a_box(s: LinuxSession):
    """Exit from the tray menu with a settings folder that cannot be written: the box that
    says so holds a second start's --add-fly. The program ends once the box is closed, and
    the command is not lost: the start that sent it runs the program, with the fly."""
    s.write_settings('"Flies"=dword:00000001')
    app = s.start()
    s.wait_flies(1)
    restore = unwritable_settings(s)
    try:
        choose_from_tray(s, EXIT)
        box = wait_box(s)
        client = s.start("--add-fly")
        e2e.wait_until(lambda: NOTICE in client.output(), 15, "the waiting start's notice")
        expect(client.running, "the command was answered while the box was open")
        expect(fly_windows(s) == 1, "a fly was added while the box was open")
    finally:
        restore()
    close_box(s, box)
    code = app.wait(15)
    expect(code == 255, f"exit code {code} after Exit")
    e2e.wait_until(lambda: fly_windows(s) == 2, 20, "the stored fly and the one asked for")
    expect(running(s) == [client], "the start that waited does not run the program")
    r = s.run("--exit")
    expect(r.returncode == 0 and r.stdout == ENDED, f"--exit: {r.returncode} {r.stdout!r}")
    expect(client.wait(5) == 255, "exit code after --exit")


def exit_waits_for_the_end(s: LinuxSession):
    """--exit returns once the program has ended, its settings saved, and says so."""
    for i in range(3):
        s.write_settings('"Flies"=dword:00000003')
        app = s.start()
        s.wait_flies(3)
        # What the program saves at its end replaces this.
        s.write_settings('"Flies"=dword:00000009')
        r = s.run("--exit")
        state = process_state(app.process.pid)
        expect(r.returncode == 0 and r.stdout == ENDED and r.stderr == "",
               f"--exit: {r.returncode} {r.stdout!r} {r.stderr!r}")
        expect(state in ("Z", None), f"try {i}: the program was still running ({state})")
        flies = (s.settings() or {}).get("Flies")
        expect(flies == ("REG_DWORD", 3), f"try {i}: the saved fly count is {flies}")
        expect(app.wait(5) == 255, "exit code after --exit")
        expect(not os.path.exists(socket_path(s)), "the socket outlived its program")


def a_program_that_does_not_answer(s: LinuxSession):
    """A stopped program: a command's start gives up and says so; --exit waits its time for the
    end and says it did not come. Once the program goes on, it carries out the --exit."""
    s.write_settings('"Flies"=dword:00000001')
    app = s.start()
    s.wait_flies(1)
    app.process.send_signal(signal.SIGSTOP)
    try:
        r = s.run("--add-fly", timeout=60)
        expect(r.returncode == 1 and "the running program does not answer" in r.stderr,
               f"--add-fly to a stopped program: {r.returncode} {r.stderr!r}")
        t0 = time.monotonic()
        r = s.run("--exit", timeout=60)
        took = time.monotonic() - t0
        expect(r.returncode == 1 and "has not ended in 15 seconds" in r.stderr,
               f"--exit to a stopped program: {r.returncode} {r.stderr!r}")
        expect(took >= 14, f"--exit gave up after {took:.1f} s")
    finally:
        app.process.send_signal(signal.SIGCONT)
    expect(app.wait(15) == 255, "the --exit that waited did not end the program")


def main():
    try:
        with LinuxSession() as s:
            starts_at_the_same_moment(s)
            killed_program(s)
            display_spellings(s)
            answers_once_the_command_has_run(s)
            exit_waits_for_the_end(s)
        with LinuxSession() as s:
            long_runtime_folder(s)
            no_runtime_folder(s)
            command_while_the_start_shows_a_box(s)
            command_held_by_a_box_runs_when_it_closes(s)
            command_while_the_program_shows_a_box(s)
            a_program_that_does_not_answer(s)
    finally:
        for path in SHORT_TEMPS:
            shutil.rmtree(path, ignore_errors=True)


if __name__ == "__main__":
    e2e.main_guard(main)
