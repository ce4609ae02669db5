"""Helpers for driving Zintara's setup and uninstaller under Wine, on top of zintara_e2e.

Environment (set by CTest): ZINTARA_SETUP, the setup program under test, besides what
zintara_e2e reads.
"""

from __future__ import annotations

import os
import struct

import zintara_e2e as e2e
from zintara_e2e import E2EError, Session

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zintara"
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
SAVER_VALUE = "SCRNSAVE.EXE"


def setup_path() -> str:
    path = os.environ.get("ZINTARA_SETUP", "")
    if not os.path.isfile(path):
        raise E2EError(f"the setup program {path!r} does not exist (scripts/release.sh makes it)")
    return path


def windows_path(unix_path: str) -> str:
    """The path of a Unix file as a Windows program sees it (drive Z: is the Unix root)."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def unix_path(s: Session, path: str) -> str:
    r = e2e.run_to_files(["winepath", "-u", path], s.env, 60)
    out = r.stdout.decode(errors="replace").strip()
    if r.returncode != 0 or not out:
        raise E2EError(f"winepath -u {path!r} failed: {r.stderr.decode(errors='replace')}")
    return out


def user_folder(s: Session, variable: str) -> str:
    """A folder of the user's profile as Windows programs see it, e.g. LOCALAPPDATA."""
    value = s.wine("cmd", "/c", f"echo %{variable}%").stdout.strip()
    if not value or "%" in value:
        raise E2EError(f"%{variable}% is not set under Wine")
    return value


def run_command_line(s: Session, command_line: str, timeout: float = 120) -> int:
    """Runs a command line verbatim, as the Run box or a script would (cmd /c), and returns its
    exit code. Switches such as /D=C:\\My Folder must reach the program unquoted."""
    app = s.start("/c", command_line, exe="cmd")
    return app.wait(timeout)


def run_setup(s: Session, *switches: str, timeout: float = 120) -> int:
    return run_command_line(s, " ".join([windows_path(setup_path()), *switches]), timeout)


def uninstaller_copies(s: Session) -> list[str]:
    # The uninstaller runs from a copy in the temporary folder, told the real folder by _?=.
    return [cmd for _, cmd in e2e.processes_using_prefix(s.prefix) if " _?=" in cmd]


def run_uninstaller(s: Session, command_line: str, timeout: float = 60) -> None:
    """Runs an uninstall command line (the list entry's form: a quoted path and switches) and
    waits for the copy it hands over to, which does the work, to end."""
    if not command_line.startswith('"'):
        raise E2EError(f"the uninstall command {command_line!r} does not quote its path")
    program, _, switches = command_line[1:].partition('"')
    code = s.start(*switches.split(), exe=program).wait(timeout)
    if code != 0:
        raise E2EError(f"{command_line} exited with {code}")
    e2e.wait_until(lambda: not uninstaller_copies(s), timeout, "the uninstaller to finish")


def file_info(s: Session, path: str) -> dict:
    """The version resource and string 1 of a file, as Windows reads them."""
    return s.zdrive("fileinfo", "--file", path)


def shortcut_target(path: str) -> str:
    """The local path a shell link (.lnk) points at, from its link information."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise E2EError(f"{path} is not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    if flags & 0x1:  # a target ID list comes first
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if not flags & 0x2:
        raise E2EError(f"{path} has no link information")
    header_size = struct.unpack_from("<I", data, offset + 4)[0]
    if header_size >= 0x24:
        at = offset + struct.unpack_from("<I", data, offset + 0x1C)[0]
        end = at
        while data[end : end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le")
    at = offset + struct.unpack_from("<I", data, offset + 0x10)[0]
    return data[at : data.index(b"\0", at)].decode("latin-1")


class Deaf:
    """A stand-in for a program that never ends when asked: a hidden window of class TfrmMain
    with the given caption, owned by zdrive until stop()."""

    def __init__(self, s: Session, title: str):
        self.s = s
        self.title = title
        self.app = s.start("deaf", "--class", "TfrmMain", "--title", title, exe=s.zdrive_exe)
        (self.window,) = s.wait_windows(cls="TfrmMain", title=title, timeout=15)

    @property
    def alive(self) -> bool:
        return self.app.running and bool(self.s.windows(hwnd=self.window["hwnd"]))

    def stop(self) -> None:
        self.app.process.kill()
        self.app.process.wait(10)
        self.s.wait_windows(count=0, hwnd=self.window["hwnd"], timeout=10)
