"""The Windows release as a user meets it, on an account that has never seen Zintara: the
setup installs for this user alone, a running Zintara is closed in order before files are
replaced or removed, one that will not end stops the setup before it changes anything, and the
uninstaller takes away everything the setup and the program added except the user's settings,
and gives back the screen saver the user had before."""

import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installer_e2e as inst  # noqa: E402
import zintara_e2e as e2e  # noqa: E402
from zintara_e2e import E2EError, Session, expect  # noqa: E402

VERSION = "1.3"
FLY = dict(cls="TForm", title_prefix="frmPngFly")
SAVED = {"OnTop": ("REG_DWORD", 1), "Startup": ("REG_DWORD", 1), "Flies": ("REG_DWORD", 5)}


def same_path(a: str, b: str) -> bool:
    return a.lower() == b.lower()


class Place:
    """Where an install puts things, as Windows paths, and their Unix counterparts."""

    def __init__(self, s: Session, folder: str | None = None):
        self.s = s
        self.dir = folder or inst.user_folder(s, "LOCALAPPDATA") + r"\Programs\Zintara"
        self.exe = self.dir + r"\Zintara.exe"
        self.scr = self.dir + r"\Zintara.scr"
        self.uninstaller = self.dir + r"\uninstall.exe"
        programs = inst.user_folder(s, "APPDATA") + r"\Microsoft\Windows\Start Menu\Programs"
        self.shortcut = programs + r"\Zintara.lnk"
        self._unix = {}

    def unix(self, path: str) -> str:
        if path not in self._unix:
            self._unix[path] = inst.unix_path(self.s, path)
        return self._unix[path]

    def exists(self, path: str) -> bool:
        return os.path.exists(self.unix(path))


def built(s: Session, name: str) -> bytes:
    with open(os.path.join(os.path.dirname(s.exe), name), "rb") as f:
        return f.read()


def expect_installed(s: Session, place: Place):
    for path, name in ((place.exe, "Zintara.exe"), (place.scr, "Zintara.scr")):
        with open(place.unix(path), "rb") as f:
            expect(f.read() == built(s, name), f"{path} is not the build's {name}")
    expect(place.exists(place.uninstaller), "no uninstaller")
    target = inst.shortcut_target(place.unix(place.shortcut))
    expect(same_path(target, place.exe), f"the shortcut points at {target!r}")

    entry = s.reg_values(inst.UNINSTALL_KEY) or {}
    size = sum(os.path.getsize(place.unix(p)) for p in (place.exe, place.scr, place.uninstaller))
    kind, kilobytes = entry.get("EstimatedSize", ("", 0))
    expect(kind == "REG_DWORD" and abs(kilobytes * 1024 - size) <= 3 * 1024,
           f"EstimatedSize {entry.get('EstimatedSize')} for {size} bytes")
    uninstall = f'"{place.uninstaller}"'
    expected = {
        "DisplayName": ("REG_SZ", "Zintara"),
        "DisplayVersion": ("REG_SZ", VERSION),
        "DisplayIcon": ("REG_SZ", place.exe + ",0"),
        "InstallLocation": ("REG_SZ", place.dir),
        "UninstallString": ("REG_SZ", uninstall),
        "QuietUninstallString": ("REG_SZ", uninstall + " /S"),
        "NoModify": ("REG_DWORD", 1),
        "NoRepair": ("REG_DWORD", 1),
    }
    for name, value in expected.items():
        expect(entry.get(name) == value, f"list entry {name}: {entry.get(name)}, not {value}")
    publisher = entry.get("Publisher", ("", ""))
    expect(publisher[0] == "REG_SZ" and publisher[1], f"list entry Publisher {publisher}")
    return publisher[1]


def expect_version_resources(s: Session, place: Place, publisher: str):
    """Each file's properties say what it is: the uninstaller is not a second setup."""
    quad = VERSION + ".0.0"
    files = (
        (place.exe, "Zintara", "Zintara.exe", None),
        (place.scr, "Zintara screen saver", "Zintara.scr", "Zintara"),
        (place.uninstaller, "Zintara Uninstaller", "uninstall.exe", None),
        (inst.windows_path(inst.setup_path()), f"Zintara {VERSION} Setup", None, None),
    )
    for path, description, original, name in files:
        info = inst.file_info(s, path)
        strings = info["strings"]
        expect(info["file_version"] == quad and info["product_version"] == quad,
               f"{path}: version {info['file_version']} / {info['product_version']}")
        expect(strings.get("FileVersion") == quad and strings.get("ProductVersion") == quad,
               f"{path}: version strings {strings}")
        expect(strings.get("ProductName") == "Zintara", f"{path}: ProductName {strings}")
        expect(strings.get("CompanyName") == publisher, f"{path}: CompanyName {strings}")
        expect("Copyright" in strings.get("LegalCopyright", ""), f"{path}: {strings}")
        expect(strings.get("FileDescription") == description,
               f"{path}: FileDescription {strings.get('FileDescription')!r}, not {description!r}")
        if original:
            expect(strings.get("OriginalFilename") == original, f"{path}: {strings}")
        if name:
            expect(info["string1"] == name, f"{path}: string 1 is {info['string1']!r}")


def expect_nothing_installed(s: Session, place: Place):
    expect(not place.exists(place.dir), f"{place.dir} exists")
    expect(not place.exists(place.shortcut), "the shortcut exists")
    expect(s.reg_values(inst.UNINSTALL_KEY) is None, "the list entry exists")


def running_from(s: Session, path: str) -> bool:
    commands = (cmd.strip('" ') for _, cmd in e2e.processes_using_prefix(s.prefix))
    return any(same_path(cmd, path) for cmd in commands)


def close_and_wait(s: Session, path: str):
    s.post(e2e.WM_CLOSEREQUEST, cls="TfrmMain")
    e2e.wait_until(lambda: not running_from(s, path), 20, "the program to end")


def fresh_install(s: Session, place: Place):
    expect_nothing_installed(s, place)
    expect(inst.run_setup(s, "/S") == 0, "the silent setup failed")
    publisher = expect_installed(s, place)
    expect_version_resources(s, place, publisher)
    expect(not s.windows(cls="TfrmMain"), "the silent setup started the program")
    expect(s.reg_query(inst.DESKTOP_KEY, inst.SAVER_VALUE) is None, "the screen saver was set")
    expect(s.reg_query(e2e.RUN_KEY, e2e.RUN_VALUE) is None, "a Run value appeared")


def starts_from_shortcut(s: Session, place: Place):
    s.start(place.shortcut, exe="start")
    flies = s.wait_windows(count=5, visible=True, timeout=30, **FLY)
    (main,) = s.wait_windows(cls="TfrmMain", timeout=10)
    expect(main["title"] == f"Zintara {VERSION}", f"caption {main['title']!r}")
    expect(all(w["pid"] == main["pid"] for w in flies), "the flies belong to another process")
    expect(running_from(s, place.exe), "the shortcut did not start the installed program")
    close_and_wait(s, place.exe)
    kind, path = s.reg_query(e2e.RUN_KEY, e2e.RUN_VALUE)
    expect(same_path(path, place.exe), f"the Run value names {path!r}")


def reinstall_while_running(s: Session, place: Place):
    s.reset_state()
    app = s.start(exe=place.exe)
    s.wait_windows(count=5, visible=True, timeout=30, **FLY)
    # Gone files show that the second setup really installed again.
    os.remove(place.unix(place.scr))
    os.remove(place.unix(place.shortcut))
    expect(inst.run_setup(s, "/S", "/SCREENSAVER") == 0, "the second setup failed")
    code = app.wait(5)
    expect(code == 0, f"the running program ended with {code}, not in order")
    expect(s.reg_values(e2e.SETTINGS_KEY) == SAVED, "the program did not save its settings")
    kind, path = s.reg_query(e2e.RUN_KEY, e2e.RUN_VALUE)
    expect(same_path(path, place.exe), f"the Run value names {path!r}")
    expect_installed(s, place)

    kind, saver = s.reg_query(inst.DESKTOP_KEY, inst.SAVER_VALUE)
    expect(kind == "REG_SZ" and " " not in saver, f"SCRNSAVE.EXE is {saver!r}")
    expect(os.path.samefile(place.unix(saver), place.unix(place.scr)),
           f"SCRNSAVE.EXE {saver!r} is not the installed screen saver")
    active = s.reg_query(inst.DESKTOP_KEY, "ScreenSaveActive")
    expect(active == ("REG_SZ", "1"), f"ScreenSaveActive is {active}")


def uninstall_while_running(s: Session, place: Place):
    app = s.start(exe=place.exe)
    s.wait_windows(count=5, visible=True, timeout=30, **FLY)
    s.reg_delete(e2e.SETTINGS_KEY)
    _, quiet = s.reg_query(inst.UNINSTALL_KEY, "QuietUninstallString")
    inst.run_uninstaller(s, quiet)
    code = app.wait(5)
    expect(code == 0, f"the running program ended with {code}, not in order")
    expect_nothing_installed(s, place)
    for key, value in ((e2e.RUN_KEY, e2e.RUN_VALUE), (inst.DESKTOP_KEY, inst.SAVER_VALUE)):
        expect(s.reg_query(key, value) is None, f"{value} is still there")
    expect(s.reg_values(e2e.SETTINGS_KEY) == SAVED, "the settings were not kept")


def others_kept(s: Session, place: Place):
    """Another program's TfrmMain window is left alone; a Run value and a screen saver that
    name other files stay; /REMOVESETTINGS takes the settings as well."""
    other = inst.Deaf(s, "Notes")
    expect(inst.run_setup(s, "/S") == 0, "another program's window stopped the setup")
    expect(other.alive, "the setup closed another program")
    other.stop()
    copy = r"C:\portable\Zintara.exe"
    os.makedirs(os.path.dirname(place.unix(copy)), exist_ok=True)
    with open(place.unix(copy), "wb") as f:
        f.write(built(s, "Zintara.exe"))
    other_saver = r"C:\windows\system32\other.scr"
    s.reg_add(e2e.RUN_KEY, e2e.RUN_VALUE, "REG_SZ", copy)
    s.reg_add(inst.DESKTOP_KEY, inst.SAVER_VALUE, "REG_SZ", other_saver)
    _, quiet = s.reg_query(inst.UNINSTALL_KEY, "QuietUninstallString")
    inst.run_uninstaller(s, quiet + " /REMOVESETTINGS")
    expect_nothing_installed(s, place)
    expect(s.reg_query(e2e.RUN_KEY, e2e.RUN_VALUE) == ("REG_SZ", copy), "the Run value went")
    expect(s.reg_query(inst.DESKTOP_KEY, inst.SAVER_VALUE) == ("REG_SZ", other_saver),
           "another screen saver was unset")
    expect(s.reg_values(e2e.SETTINGS_KEY) is None, "/REMOVESETTINGS kept the settings")
    s.reg_delete(inst.DESKTOP_KEY, inst.SAVER_VALUE)


X_SAVER = r"C:\windows\system32\ribbons.scr"
Y_SAVER = r"C:\windows\system32\mystify.scr"
OTHER_FOLDER = r"C:\Tools\Zintara"


def saver_given_back(s: Session, place: Place):
    """Uninstalling gives back the screen saver the user had before the setup made Zintara
    theirs (or none), unless they have chosen another since. A reinstall, into the same folder
    or another, does not take Zintara's own for the one to give back. Each case: the screen
    saver before, then setups with /SCREENSAVER (into a folder, None: the usual one) and the
    user's choices (a file, or None for no screen saver), and the screen saver after uninstall.
    """
    setup, pick = "setup", "pick"
    cases = (
        (X_SAVER, [(setup, None)], X_SAVER),
        (X_SAVER, [(setup, None), (setup, None)], X_SAVER),
        (X_SAVER, [(setup, None), (setup, OTHER_FOLDER)], X_SAVER),
        (X_SAVER, [(setup, None), (pick, Y_SAVER)], Y_SAVER),
        (X_SAVER, [(setup, None), (pick, Y_SAVER), (setup, None)], Y_SAVER),
        (X_SAVER, [(setup, None), (pick, None), (setup, None)], None),
        (None, [(setup, None)], None),
    )
    for before, steps, after in cases:
        case = f"{before} then {steps}"
        set_saver(s, before)
        last = place
        for step, arg in steps:
            if step == pick:
                set_saver(s, arg)
                continue
            last = Place(s, arg) if arg else place
            switches = ["/S", "/SCREENSAVER"] + (["/D=" + arg] if arg else [])
            expect(inst.run_setup(s, *switches) == 0, f"{case}: the setup failed")
            _, saver = s.reg_query(inst.DESKTOP_KEY, inst.SAVER_VALUE)
            expect(os.path.samefile(place.unix(saver), last.unix(last.scr)),
                   f"{case}: SCRNSAVE.EXE is {saver!r} after the setup")
        expect(s.reg_values(e2e.SETTINGS_KEY) is None, f"{case}: the setup wrote settings")
        _, quiet = s.reg_query(inst.UNINSTALL_KEY, "QuietUninstallString")
        inst.run_uninstaller(s, quiet)
        if last is not place:  # the first folder, left behind by the setup into another
            shutil.rmtree(place.unix(place.dir))
        expect_nothing_installed(s, last)
        expect_nothing_installed(s, place)
        expected = None if after is None else ("REG_SZ", after)
        saver = s.reg_query(inst.DESKTOP_KEY, inst.SAVER_VALUE)
        expect(saver == expected, f"{case}: SCRNSAVE.EXE is {saver} after uninstall")
    set_saver(s, None)


def set_saver(s: Session, path: str | None):
    """As Windows' Screen Saver settings choose one, or none."""
    if path is None:
        s.reg_delete(inst.DESKTOP_KEY, inst.SAVER_VALUE)
    else:
        s.reg_add(inst.DESKTOP_KEY, inst.SAVER_VALUE, "REG_SZ", path)


def folder_with_spaces(s: Session):
    """Windows runs SCRNSAVE.EXE unquoted: a folder with spaces is written in short form, and
    the uninstaller still knows it for its own. A Run value naming a file that no longer
    exists goes too."""
    place = Place(s, r"C:\My Programs\Zintara Flies")
    expect(inst.run_setup(s, "/S", "/SCREENSAVER", "/D=" + place.dir) == 0, "the setup failed")
    expect_installed(s, place)
    _, saver = s.reg_query(inst.DESKTOP_KEY, inst.SAVER_VALUE)
    expect(" " not in saver, f"SCRNSAVE.EXE is {saver!r}")
    expect(os.path.samefile(place.unix(saver), place.unix(place.scr)),
           f"SCRNSAVE.EXE {saver!r} is not the installed screen saver")
    s.reg_add(e2e.RUN_KEY, e2e.RUN_VALUE, "REG_SZ", r"C:\gone\Zintara.exe")
    _, quiet = s.reg_query(inst.UNINSTALL_KEY, "QuietUninstallString")
    inst.run_uninstaller(s, quiet)
    expect_nothing_installed(s, place)
    expect(s.reg_query(inst.DESKTOP_KEY, inst.SAVER_VALUE) is None, "SCRNSAVE.EXE is still set")
    expect(s.reg_query(e2e.RUN_KEY, e2e.RUN_VALUE) is None, "a Run value for a gone file stays")


def stuck_silent(s: Session, place: Place) -> inst.Deaf:
    deaf = inst.Deaf(s, f"Zintara {VERSION}")
    code = inst.run_setup(s, "/S", "/SCREENSAVER")
    expect(code == 2, f"the silent setup ended with {code} while Zintara would not close")
    expect(deaf.alive, "the stand-in was killed")
    expect_nothing_installed(s, place)
    expect(s.reg_query(inst.DESKTOP_KEY, inst.SAVER_VALUE) is None, "the screen saver was set")
    return deaf


def setup_window(s: Session) -> dict:
    (window,) = s.wait_windows(cls="#32770", exe=os.path.basename(inst.setup_path()),
                               title_prefix="Zintara", visible=True, timeout=15)
    return window


def press_when_shown(s: Session, hwnd: int, button: str, timeout: float = 20):
    def pressed():
        try:
            s.press(button, hwnd=hwnd)
            return True
        except E2EError:
            return False

    e2e.wait_until(pressed, timeout, f"the button {button!r}", interval=0.3)


def retry_box(s: Session, seen: int = 0, timeout: float = 40) -> dict:
    def box():
        for d in s.message_boxes(exe=os.path.basename(inst.setup_path())):
            if d["hwnd"] != seen and [b["text"] for b in d["buttons"]] == ["Retry", "Cancel"]:
                return d
        return None

    return e2e.wait_until(box, timeout, "the setup's Retry/Cancel box", interval=0.3)


def page_control(s: Session, hwnd: int, text: str, prefix: bool = False) -> dict:
    """A control of the wizard's current page (a dialog inside the setup's window) with this
    text, or with text that begins with it."""

    def find():
        try:
            for page in s.children(hwnd=hwnd)["children"]:
                if page["class"] == "#32770" and page["visible"]:
                    for c in s.children(hwnd=page["hwnd"])["children"]:
                        if c["text"] == text or prefix and c["text"].startswith(text):
                            return c
        except E2EError:  # a page that went while it was read
            pass
        return None

    return e2e.wait_until(find, 20, f"the page control {text!r}", interval=0.3)


def expect_space_required(s: Session, place: Place, texts: list[str]):
    """The wizard's "Space required" is what it installed, in tenths of its unit, rounded,
    with each file counted in whole KB."""
    size = sum(os.path.getsize(place.unix(p)) for p in (place.exe, place.scr, place.uninstaller))
    units = {"KB": 1, "MB": 1024, "GB": 1024 * 1024}
    for text in texts:
        m = re.fullmatch(r"Space required: (\d+\.\d) ?([KMG]B)", text)
        expect(m, f"the page says {text!r}")
        unit = units[m[2]]
        expect(abs(float(m[1]) * unit - size / 1024) <= unit / 20 + 3,
               f"the page says {text!r} for {size} bytes")


def stuck_interactive(s: Session, place: Place, deaf: inst.Deaf):
    """The wizard with a Zintara that will not end: the user is told, may retry, and once it
    has ended the setup finishes with "Start Zintara" ticked, which starts it."""
    app = s.start(exe=inst.setup_path())
    wizard = setup_window(s)["hwnd"]
    # What the components page and then the folder page say the install needs.
    required = []
    for button in ("Next >", "Next >"):
        press_when_shown(s, wizard, button)
        required.append(page_control(s, wizard, "Space required: ", prefix=True)["text"])
    press_when_shown(s, wizard, "Install")
    box = retry_box(s)
    expect(any("Zintara is still running" in t for t in box["texts"]), f"the box {box['texts']}")
    expect(not place.exists(place.dir), "files were copied before Zintara ended")
    s.press("Retry", hwnd=box["hwnd"])
    box = retry_box(s, seen=box["hwnd"])
    deaf.stop()
    s.press("Retry", hwnd=box["hwnd"])
    start = page_control(s, wizard, "Start Zintara")
    expect(start["checked"] is True, "Start Zintara is not ticked")
    press_when_shown(s, wizard, "Finish")
    code = app.wait(30)
    expect(code == 0, f"the setup ended with {code}")
    expect_installed(s, place)
    expect_space_required(s, place, required)
    s.wait_windows(count=5, visible=True, timeout=30, **FLY)
    expect(running_from(s, place.exe), "Finish did not start the installed program")
    close_and_wait(s, place.exe)


def waits_for_a_slow_close(s: Session, place: Place):
    """A running Zintara that takes a few seconds to end after the close message (a slow
    save) is waited for: the silent setup installs once it has ended, and does not give up."""
    delay = 4
    title = f"Zintara {VERSION}"
    slow = s.start("slow", "--class", "TfrmMain", "--title", title, "--delay", str(delay * 1000),
                   exe=s.zdrive_exe)
    s.wait_windows(cls="TfrmMain", title=title, timeout=15)
    # A gone file shows that the setup really installed again.
    os.remove(place.unix(place.scr))
    t0 = time.monotonic()
    code = inst.run_setup(s, "/S")
    took = time.monotonic() - t0
    expect(code == 0, f"the setup ended with {code} after {took:.1f} s while Zintara took "
           f"{delay} s to close")
    expect(slow.wait(5) == 0 and took >= delay, f"the setup ended after {took:.1f} s, before "
           f"Zintara did")
    expect_installed(s, place)


def main():
    with Session() as s:
        place = Place(s)
        fresh_install(s, place)
        starts_from_shortcut(s, place)
        reinstall_while_running(s, place)
        uninstall_while_running(s, place)
        others_kept(s, place)
        saver_given_back(s, place)
        folder_with_spaces(s)
        deaf = stuck_silent(s, place)
        stuck_interactive(s, place, deaf)
        waits_for_a_slow_close(s, place)


if __name__ == "__main__":
    e2e.main_guard(main)
