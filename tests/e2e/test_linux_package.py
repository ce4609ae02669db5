"""The native program's installation: `cmake --install` into a prefix, and the .deb that
CPack made, hold the program, its desktop entry and its icons where desktops look, and the
package names its section and the libraries it needs."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import expect  # noqa: E402

ICON_SIZES = (16, 32, 48, 64, 128, 256)
ACTIONS = ("--settings", "--add-fly", "--add-5-flies", "--close-all-flies", "--about", "--exit")


def files_under(prefix: str) -> set[str]:
    found = set()
    for folder, _, names in os.walk(prefix):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), prefix))
    return found


def expected_files() -> set[str]:
    icons = {f"share/icons/hicolor/{n}x{n}/apps/zintara.png" for n in ICON_SIZES}
    return {"bin/zintara", "share/applications/zintara.desktop"} | icons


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


def installed(build: str):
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
        r = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30,
                           env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
        expect(r.returncode == 0 and "--add-5-flies" in r.stdout, f"zintara --help: {r}")


def package(build: str):
    debs = glob.glob(os.path.join(build, "package", "zintara_*.deb"))
    expect(len(debs) == 1, f"expected one .deb in {build}/package, found {debs}")
    deb = debs[0]

    def field(name: str) -> str:
        return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    expect(field("Package") == "zintara", "package name")
    version = field("Version")
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")) as f:
        expect(f"project(Zintara VERSION {version} " in f.read(), f"version {version}")
    expect(field("Section") in ("games", "x11"), f"section {field('Section')}")
    depends = field("Depends")
    for library in ("libqt6widgets6", "libxcb1", "libc6"):
        expect(library in depends, f"Depends lacks {library}: {depends}")
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                             check=True).stdout
    paths = {line.split()[-1].lstrip(".").lstrip("/") for line in listing.splitlines()}
    wanted = {"usr/" + p for p in expected_files()}
    expect(wanted <= paths, f"the package lacks {sorted(wanted - paths)}")
    for line in listing.splitlines():
        if line.endswith("./usr/bin/zintara"):
            expect(line.startswith("-rwxr-xr-x"), f"program mode: {line}")
    with tempfile.TemporaryDirectory(prefix="zintara-deb-") as root:
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        check_desktop_entry(os.path.join(root, "usr/share/applications/zintara.desktop"))


def main():
    build = os.environ.get("ZINTARA_LINUX_BUILD", "")
    expect(os.path.isfile(os.path.join(build, "cmake_install.cmake")),
           f"not a built linux tree: {build!r} (build the linux preset first)")
    installed(build)
    package(build)


if __name__ == "__main__":
    desktop.main_guard(main)
