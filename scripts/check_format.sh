#!/usr/bin/env bash
# Checks our own C and C++ sources (src, tests, bench, fuzz, tools) against the root
# .clang-format and names every file that differs; `clang-format -i <file>` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=(src tests bench fuzz tools)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- "${dirs[@]}" | grep -E '\.(c|cc|cpp|h|hpp)$')
else
  mapfile -t files < <(find "${dirs[@]}" -type f \
    \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)
fi
clang-format --dry-run -Werror "${files[@]}"
echo "check_format.sh: ${#files[@]} files formatted"
