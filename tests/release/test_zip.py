"""The zip a user downloads to install by hand: exactly the program, the screen saver and a
read-me Windows' Notepad shows as it should, flat, named after the version. The program and the
screen saver are the build's own files (the setup installs the same), stripped of symbols and
debug information but still carrying their resources."""

import os
import struct
import sys
import zipfile

VERSION = "1.3"


def fail(message: str) -> None:
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def pe_sections(data: bytes) -> tuple[list[str], int]:
    """The section names of a PE file (long names resolved through the COFF string table) and
    the number of COFF symbols it carries."""
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe : pe + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    count, _, symbols_at, symbols, optional_size = struct.unpack_from("<HIIIH", data, pe + 6)
    strings_at = symbols_at + 18 * symbols
    names = []
    for i in range(count):
        raw = data[pe + 24 + optional_size + 40 * i :][:8].rstrip(b"\0")
        if raw.startswith(b"/") and symbols_at:
            at = strings_at + int(raw[1:])
            raw = data[at : data.index(b"\0", at)]
        names.append(raw.decode("latin-1"))
    return names, symbols


def check_stripped(name: str, data: bytes) -> None:
    try:
        sections, symbols = pe_sections(data)
    except (ValueError, struct.error) as e:
        fail(f"{name} is not a PE file: {e}")
    debug = [s for s in sections if s.startswith((".debug", "/"))]
    if debug or symbols:
        fail(f"{name} is not stripped: {symbols} symbols, sections {debug}")
    for needed in (".text", ".rsrc"):
        if needed not in sections:
            fail(f"{name} has no {needed} section: {sections}")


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
            check_stripped(name, z.read(name))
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
