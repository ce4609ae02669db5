"""The zip a user downloads to install by hand: exactly the program, the screen saver and a
read-me Windows' Notepad shows as it should, flat, named after the version."""

import os
import sys
import zipfile

VERSION = "1.3"


def fail(message: str) -> None:
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def main() -> None:
    build = os.environ["ZINTARA_WINDOWS_DIR"]
    path = os.path.join(build, "release", f"Zintara-{VERSION}-win32.zip")
    if not os.path.isfile(path):
        fail(f"{path} does not exist (scripts/release.sh makes it)")
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            fail(f"{path} holds a damaged member")
        names = sorted(z.namelist())
        if names != ["README.txt", "Zintara.exe", "Zintara.scr"]:
            fail(f"{path} holds {names}")
        for name in ("Zintara.exe", "Zintara.scr"):
            with open(os.path.join(build, name), "rb") as f:
                if z.read(name) != f.read():
                    fail(f"{name} in the zip is not the build's")
        readme = z.read("README.txt")
    try:
        text = readme.decode("ascii")
    except UnicodeDecodeError:
        fail("README.txt is not plain ASCII text")
    lines = text.split("\r\n")
    if any("\n" in line or "\r" in line for line in lines) or lines[-1] != "":
        fail("README.txt has a line that does not end in CR LF")
    for name in ("Zintara.exe", "Zintara.scr", f"Zintara {VERSION}"):
        if name not in text:
            fail(f"README.txt does not mention {name}")
    print(f"{path}: {names}, read-me of {len(lines) - 1} lines")


if __name__ == "__main__":
    main()
