"""The native program's installation: `cmake --install` into a prefix, and the .deb that
CPack made, hold the program, its desktop entry, its icons where desktops look, its manual
page, copyright and changelog, the same files in the same places; the package names its
section and the libraries it needs, and lintian finds no error in it. The manual page lists
exactly the options the program's own usage text lists."""

import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import expect  # noqa: E402

ICON_SIZES = (16, 32, 48, 64, 128, 256)
ACTIONS = ("--settings", "--add-fly", "--add-5-flies", "--close-all-flies", "--about", "--exit")
MANUAL = "share/man/man1/zintara.1.gz"
COPYRIGHT = "share/doc/zintara/copyright"
CHANGELOG = "share/doc/zintara/changelog.gz"
DOCUMENTS = (MANUAL, COPYRIGHT, CHANGELOG)
# What the manual page must say about the files the program keeps.
MANUAL_FILES = ("$XDG_CONFIG_HOME/zintara/settings.reg",
                "$XDG_CONFIG_HOME/autostart/zintara.desktop",
                "$XDG_RUNTIME_DIR/zintara-<display>.socket")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def project_version() -> str:
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        found = re.search(r"project\(Zintara VERSION ([0-9.]+) ", f.read())
    expect(found, "no version in project() of CMakeLists.txt")
    return found.group(1)


def files_under(prefix: str) -> set[str]:
    found = set()
    for folder, _, names in os.walk(prefix):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), prefix))
    return found


def expected_files() -> set[str]:
    icons = {f"share/icons/hicolor/{n}x{n}/apps/zintara.png" for n in ICON_SIZES}
    return {"bin/zintara", "share/applications/zintara.desktop", *DOCUMENTS} | icons


def check_desktop_entry(path: str):
    with open(path) as f:
        entry = f.read()
    lines = entry.splitlines()
    expect("Exec=zintara" in lines and "Icon=zintara" in lines, f"desktop entry:\n{entry}")
    for option in ACTIONS:
        expect(f"Exec=zintara {option}" in lines, f"no action runs zintara {option}")
    if shutil.which("desktop-file-validate"):
        r = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        expect(r.returncode == 0, f"desktop-file-validate: {r.stdout}{r.stderr}")


def run_without_display(program: str, option: str) -> subprocess.CompletedProcess:
    return subprocess.run([program, option], capture_output=True, text=True, timeout=30,
                          env={k: v for k, v in os.environ.items() if k != "DISPLAY"})


def usage_options(program: str) -> set[str]:
    r = run_without_display(program, "--help")
    expect(r.returncode == 0 and "--add-5-flies" in r.stdout, f"zintara --help: {r}")
    return set(re.findall(r"^\s+(--[a-z0-9-]+)", r.stdout, re.MULTILINE))


def gzip_as_debian_wants(name: str, data: bytes):
    """gzip -9n: no file name and no time stamp in the header, the best compression."""
    expect(data[:3] == b"\x1f\x8b\x08", f"{name} is not gzip")
    expect(not data[3] & 0x08, f"{name} keeps the file's name (gzip without -n)")
    expect(data[4:8] == b"\0\0\0\0", f"{name} keeps a time stamp (gzip without -n)")
    expect(data[8] == 2, f"{name} is not compressed with -9 (XFL {data[8]})")


def manual_sections(page: str) -> dict[str, list[str]]:
    """The page's lines by section, with the escapes that only typeset taken out."""
    sections: dict[str, list[str]] = {}
    current = ""
    for line in page.splitlines():
        line = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-").replace("\\%", "")
        if line.startswith(".SH "):
            current = line[4:].strip().strip('"')
            sections[current] = []
        elif current:
            sections[current].append(line)
    return sections


def items(lines: list[str]) -> list[str]:
    """The tag lines of a section's .TP items."""
    return [lines[i + 1] for i, line in enumerate(lines[:-1]) if line.strip() == ".TP"]


def check_manual(data: bytes, program: str, version: str):
    gzip_as_debian_wants(MANUAL, data)
    page = gzip.decompress(data).decode()
    title = page.splitlines()[0]
    expect(title.startswith(".TH ZINTARA 1 ") and f'"Zintara {version}"' in title,
           f"manual page title: {title}")
    sections = manual_sections(page)
    for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES"):
        expect(name in sections, f"the manual page has no {name} section")
    listed = set()
    for tag in items(sections["OPTIONS"]):
        listed |= set(re.findall(r"--[a-z0-9-]+", tag))
    usage = usage_options(program)
    expect(usage == listed, f"the manual page lacks {sorted(usage - listed)} and lists "
           f"{sorted(listed - usage)} besides (zintara --help lists {sorted(usage)})")
    files = " ".join(items(sections["FILES"]))
    for path in MANUAL_FILES:
        expect(path in files, f"the manual page's FILES lack {path}: {files}")
    r = run_without_display(program, "--version")
    expect(r.returncode == 0 and r.stdout == f"zintara {version}\n", f"zintara --version: {r}")


def check_changelog(data: bytes, version: str):
    gzip_as_debian_wants(CHANGELOG, data)
    with tempfile.NamedTemporaryFile(prefix="zintara-changelog-") as f:
        f.write(gzip.decompress(data))
        f.flush()
        r = subprocess.run(["dpkg-parsechangelog", "-l", f.name], capture_output=True,
                           text=True)
    expect(r.returncode == 0, f"dpkg-parsechangelog: {r.stderr}")
    fields = dict(re.findall(r"^(Source|Version|Maintainer): (.*)$", r.stdout, re.MULTILINE))
    expect(fields.get("Source") == "zintara" and fields.get("Version") == version,
           f"the changelog's newest entry: {fields}")
    return fields.get("Maintainer", "")


def check_copyright(data: bytes):
    text = data.decode()
    paragraphs = [p for p in text.split("\n\n") if p.strip()]
    expect(paragraphs and paragraphs[0].startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
        f"copyright is not machine-readable:\n{text}")
    files = [p for p in paragraphs if p.startswith("Files: *\n")]
    expect(len(files) == 1 and "\nCopyright: " in files[0] and "\nLicense: " in files[0],
           f"copyright has no paragraph for every file:\n{text}")


def installed(build: str, version: str) -> dict[str, bytes]:
    """Installs into a fresh prefix, checks it and returns the documents it installed."""
    with tempfile.TemporaryDirectory(prefix="zintara-install-") as prefix:
        r = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True,
                           text=True, timeout=120)
        expect(r.returncode == 0, f"cmake --install failed: {r.stderr}")
        found = files_under(prefix)
        expect(found == expected_files(), f"installed {sorted(found)}")
        program = os.path.join(prefix, "bin", "zintara")
        expect(os.access(program, os.X_OK), "bin/zintara is not executable")
        for n in ICON_SIZES:
            size = desktop.png_size(os.path.join(prefix, f"share/icons/hicolor/{n}x{n}/apps/"
                                                 "zintara.png"))
            expect(size == (n, n), f"the {n}x{n} icon is {size}")
        check_desktop_entry(os.path.join(prefix, "share/applications/zintara.desktop"))
        documents = {}
        for name in DOCUMENTS:
            with open(os.path.join(prefix, name), "rb") as f:
                documents[name] = f.read()
        check_manual(documents[MANUAL], program, version)
        check_changelog(documents[CHANGELOG], version)
        check_copyright(documents[COPYRIGHT])
        return documents


def lintian(deb: str):
    """No error; the warnings and notes go to the log."""
    expect(shutil.which("lintian"), "lintian is not installed (scripts/deps.sh installs it)")
    r = subprocess.run(["lintian", "--info", deb], capture_output=True, text=True, timeout=240)
    tags = [line for line in r.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
    for line in tags:
        desktop.log(f"lintian: {line}")
    errors = [line for line in tags if line.startswith("E: ")]
    expect(not errors, "lintian finds errors:\n" + "\n".join(errors))
    expect(r.returncode == 0, f"lintian failed ({r.returncode}): {r.stderr}")


def package(build: str, version: str, documents: dict[str, bytes]):
    debs = glob.glob(os.path.join(build, "package", "zintara_*.deb"))
    expect(len(debs) == 1, f"expected one .deb in {build}/package, found {debs}")
    deb = debs[0]

    def field(name: str) -> str:
        return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    expect(field("Package") == "zintara", "package name")
    expect(field("Version") == version, f"version {field('Version')}")
    expect(field("Section") in ("games", "x11"), f"section {field('Section')}")
    expect(field("Priority") == "optional", f"priority {field('Priority')}")
    depends = field("Depends")
    for library in ("libqt6widgets6", "libxcb1", "libc6"):
        expect(library in depends, f"Depends lacks {library}: {depends}")
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                             check=True).stdout
    paths = {line.split()[-1].lstrip(".").lstrip("/") for line in listing.splitlines()}
    wanted = {"usr/" + p for p in expected_files()}
    expect(wanted <= paths, f"the package lacks {sorted(wanted - paths)}")
    for line in listing.splitlines():
        mode, owner, path = line.split()[0], line.split()[1], line.split()[-1]
        if path.endswith("/"):
            wanted_mode = "drwxr-xr-x"
        elif path == "./usr/bin/zintara":
            wanted_mode = "-rwxr-xr-x"
        else:
            wanted_mode = "-rw-r--r--"
        expect(mode == wanted_mode and owner == "root/root", f"mode or owner: {line}")
    with tempfile.TemporaryDirectory(prefix="zintara-deb-") as root:
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        check_desktop_entry(os.path.join(root, "usr/share/applications/zintara.desktop"))
        for name in DOCUMENTS:
            with open(os.path.join(root, "usr", name), "rb") as f:
                expect(f.read() == documents[name], f"the package's {name} differs from the "
                       "installed one")
    maintainer = check_changelog(documents[CHANGELOG], version)
    expect(field("Maintainer") == maintainer,
           f"Maintainer {field('Maintainer')!r}, the changelog's {maintainer!r}")
    lintian(deb)


def main():
    build = os.environ.get("ZINTARA_LINUX_BUILD", "")
    expect(os.path.isfile(os.path.join(build, "cmake_install.cmake")),
           f"not a built linux tree: {build!r} (build the linux preset first)")
    version = project_version()
    documents = installed(build, version)
    package(build, version, documents)


if __name__ == "__main__":
    desktop.main_guard(main)
