#!/usr/bin/env bash
# Regenerates the parts of docs/ that the programs print themselves: the option reference of
# docs/gorva-run.md, from gorva-run's option table (`gorva-run --help=markdown`), between the
# lines "<!-- options: begin -->" and "<!-- options: end -->". A test fails while they differ.
#   ./scripts/update-docs.sh [BUILD_DIR]     (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
program=$build/cli/gorva-run
[ -x "$program" ] || { echo "error: $program is not built" >&2; exit 1; }
page=$root/docs/gorva-run.md
"$program" --help=markdown > "$page.options"
python3 - "$page" "$page.options" <<'PY'
import sys
page, options = sys.argv[1], sys.argv[2]
text = open(page, encoding="utf-8").read()
begin, end = "<!-- options: begin -->\n", "<!-- options: end -->\n"
if begin not in text or end not in text:
    sys.exit(f"error: {page} has no {begin.strip()} … {end.strip()} block")
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
new = head + begin + open(options, encoding="utf-8").read() + end + tail
open(page, "w", encoding="utf-8").write(new)
PY
rm -f "$page.options"
echo "updated $page"
