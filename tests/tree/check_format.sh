#!/usr/bin/env bash
# Every C++ source of the tree is formatted with the repository's .clang-format. Skipped (exit
# 77) when clang-format is not installed; the scripts install it.
#   check_format.sh SOURCE_ROOT
set -uo pipefail
root=${1:?usage: check_format.sh SOURCE_ROOT}
command -v clang-format >/dev/null || { echo "clang-format not installed: skipped"; exit 77; }
cd "$root" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp')
else
    mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)
fi
# Only files that exist (a deleted file stays listed until the deletion is committed).
present=()
for f in "${files[@]}"; do [ -f "$f" ] && present+=("$f"); done
if clang-format --dry-run -Werror "${present[@]}"; then
    echo "formatting: ok (${#present[@]} files)"
    exit 0
fi
echo "Some files are not formatted; run: clang-format -i FILE…" >&2
exit 1
