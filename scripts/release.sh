#!/usr/bin/env bash
# Builds the Windows release from the 32-bit build: the per-user setup (NSIS) and the zip, in
# build/win32-i686/release/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset win32-i686 >/dev/null
cmake --build --preset win32-i686 --target release
ls -l build/win32-i686/release/
