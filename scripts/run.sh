#!/usr/bin/env bash
# Builds the native Linux program and starts it on the current display (a virtual one, with
# openbox and tint2 for the tray, when there is none). Arguments go to the program
# (`scripts/run.sh --settings`).
#
# scripts/run.sh --windows [ARGS]       the Windows program under Wine instead
# scripts/run.sh --windows --scr /s     the Windows screen saver (/s, /c, /p)
#
# Installs only what the program it runs needs (scripts/deps.sh linux, or windows).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--windows" ]; then
  shift
  scripts/deps.sh windows
  cmake --preset win32-i686 >/dev/null
  cmake --build --preset win32-i686
  program=build/win32-i686/Zintara.exe
  if [ "${1:-}" = "--scr" ]; then
    program=build/win32-i686/Zintara.scr
    shift
  fi
  export WINEPREFIX="${WINEPREFIX:-$HOME/.local/share/zintara-wine}"
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
  if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY: starting a virtual one (Xvfb); the flies walk there, out of sight." >&2
    exec xvfb-run -a "$0" --windows "$@"
  fi
  if [ ! -d "$WINEPREFIX/drive_c" ]; then
    echo "Creating the Wine prefix $WINEPREFIX (once, about 15 s)" >&2
    # Wine makes the prefix's own folder but not its parents (~/.local/share on a new account).
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot --init >/dev/null 2>&1
    wineserver -w
  fi
  # Windows has "MS Sans Serif" and Tahoma; Debian's Wine keeps them outside the prefix.
  cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  exec wine "$program" "$@"
fi

scripts/deps.sh linux
cmake --preset linux >/dev/null
cmake --build --preset linux
program=build/linux/zintara
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No DISPLAY: starting a virtual one (Xvfb with openbox and tint2); the flies walk" \
    "there, out of sight." >&2
  exec xvfb-run -a -s "-screen 0 1280x800x24" sh -c \
    'openbox --sm-disable & tint2 & sleep 1; "$0" "$@"' "$program" "$@"
fi
exec "$program" "$@"
