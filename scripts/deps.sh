#!/usr/bin/env bash
# Installs the Debian packages a task needs, by group. Idempotent: when everything is already
# there it only checks, and apt is not touched.
#
# scripts/deps.sh [GROUP...]   (default: all)
#   linux     build and run the native Linux program (a virtual display when there is none)
#   windows   build the 32-bit Windows program and run it under Wine
#   all       the above, and everything the whole test suite needs (scripts/test.sh)
#   artgen    redraw the artwork (tools/artgen); not part of all
set -euo pipefail

base=(build-essential cmake pkg-config zlib1g-dev)
# xvfb-run, openbox and tint2 make a desktop with a tray when there is no display.
display=(xvfb xauth openbox tint2)
linux=("${base[@]}" "${display[@]}" libdeflate-dev
  qt6-base-dev libxcb1-dev libxcb-shape0-dev libxcb-xfixes0-dev)
windows=("${base[@]}" xvfb xauth
  g++-mingw-w64-i686 libz-mingw-w64-dev wine wine64 wine32:i386 fonts-wine)
tests=(python3 libgtest-dev libgmock-dev libbenchmark-dev libspng-dev
  g++-mingw-w64-x86-64 xdotool x11-utils x11-xserver-utils imagemagick xcompmgr
  clang clang-format libclang-rt-14-dev llvm valgrind
  desktop-file-utils lintian nsis zip pyflakes3
  libsm-dev libice-dev mutter xwayland dbus python3-dbus python3-gi)
artgen=("${base[@]}" libcairo2-dev)

[ $# -gt 0 ] || set -- all
packages=()
for group in "$@"; do
  case "$group" in
    linux) packages+=("${linux[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    all) packages+=("${linux[@]}" "${windows[@]}" "${tests[@]}") ;;
    artgen) packages+=("${artgen[@]}") ;;
    *)
      echo "deps.sh: unknown group '$group' (linux, windows, all, artgen)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get -q update
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
