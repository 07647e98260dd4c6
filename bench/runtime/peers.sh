#!/usr/bin/env bash
# gorva-run beside its peers on 50 MB of realistic CSV (peers/gen_csv.py: quoted fields with
# commas, doubled quotes and line breaks, Japanese text), measured side by side in one run:
# the hand-written C converter (peers/c_limit.c, the floor), gorva-run with the bundled CSV
# example, and the Python a user would write for speed (csv module + lxml's incremental writer,
# peers/py_csv_lxml.py). All write the same bytes; that is checked before anything is timed.
#   bench/runtime/peers.sh [BUILD_DIR] [MB]     (defaults: build, 50)
# Needs gorva-run built in BUILD_DIR, gcc, and /usr/bin/python3 with python3-lxml.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
mb="${2:-50}"
gorva="$build/cli/gorva-run"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 "$here/peers/gen_csv.py" "$mb" "$work/in.csv"
python3 "$here/peers/gen_csv.py" 10 "$work/in10.csv"
gcc -O2 -o "$work/c_limit" "$here/peers/c_limit.c"
"$gorva" --export "$work/csv.gvp" "$root/examples/csv.gvr"

"$work/c_limit" "$work/in.csv" "$work/c.xml"
"$gorva" -o "$work/g.xml" "$work/csv.gvp" "$work/in.csv"
cmp "$work/c.xml" "$work/g.xml"
python=1
if /usr/bin/python3 -c 'import lxml' 2>/dev/null; then
    /usr/bin/python3 "$here/peers/py_csv_lxml.py" "$work/in.csv" "$work/p.xml"
    cmp "$work/c.xml" "$work/p.xml"
else
    python=0
    echo "python3-lxml is not installed: the Python peer is left out" >&2
fi

# Three rounds, interleaved, so a slow spell of the shared machine falls on every program.
# Each line of a .time file: wall user sys peak-KiB.
measure() {  # NAME COMMAND...
    local name=$1
    shift
    /usr/bin/time -a -f "%e %U %S %M" -o "$work/$name.time" "$@" >/dev/null
}
for round in 1 2 3; do
    measure c "$work/c_limit" "$work/in.csv" "$work/c.xml"
    measure plain "$gorva" -o "$work/g.xml" "$work/csv.gvp" "$work/in.csv"
    measure explain "$gorva" --explain -o "$work/g.xml" "$work/csv.gvp" "$work/in.csv"
    measure plain10 "$gorva" -o "$work/g.xml" "$work/csv.gvp" "$work/in10.csv"
    measure trace10 "$gorva" --trace "$work/trace.jsonl" -o "$work/g.xml" "$work/csv.gvp" \
        "$work/in10.csv"
    trace_bytes=$(stat -c %s "$work/trace.jsonl")
    rm -f "$work/trace.jsonl"
    if [ "$python" = 1 ]; then
        measure python /usr/bin/python3 "$here/peers/py_csv_lxml.py" "$work/in.csv" "$work/p.xml"
    fi
done

python3 - "$work" "$mb" "$python" "$trace_bytes" <<'PY'
import os, sys
work, mb, python, trace_bytes = sys.argv[1], sys.argv[2], sys.argv[3] == '1', int(sys.argv[4])
def rounds(name):
    return [l.split() for l in open(os.path.join(work, name + '.time')) if l.strip()]
def least(name):  # (CPU seconds = user + sys, peak KiB) of the least CPU round
    best = min(rounds(name), key=lambda r: float(r[1]) + float(r[2]))
    return float(best[1]) + float(best[2]), int(best[3])
def least_user(name):  # the least user CPU seconds: the time outside the kernel
    return min(float(r[1]) for r in rounds(name))
size = os.path.getsize(os.path.join(work, 'in.csv'))
c, _ = least('c')
g, gk = least('plain')
e, ek = least('explain')
p10, _ = least('plain10')
t10, tk = least('trace10')
print(f'== {mb} MB of gen_csv.py output, CPU seconds (user + sys), least of 3 interleaved rounds')
print(f'C {c:.2f} s, gorva-run {g:.2f} s, gorva-run --explain {e:.2f} s', end='')
if python:
    py, _ = least('python')
    print(f', python csv+lxml {py:.2f} s')
else:
    print()
print(f'gorva-run / C floor: {g / c:.2f} (goal <= 1.5)')
if python:
    print(f'python csv+lxml / gorva-run: {py / g:.1f} (goal >= 10)')
print(f'peak memory / input: {gk * 1024 / size:.2f} (goal <= 1.2; {gk / 1024:.0f} MiB)')
print(f'explain / plain: {e / g:.2f} (goal <= 1.5; memory {ek / gk:.2f} x plain)')
# Much of a trace's time is the kernel's, taking 1 GB into the page cache, and it swings with
# the state of that cache; the time outside the kernel is the trace's own.
print(f'trace peak memory MB: {tk / 1024:.0f} (10 MB text, {trace_bytes / 2**20:.0f} MiB of trace;'
      f' time {t10 / p10:.1f} x plain, outside the kernel'
      f' {least_user("trace10") / least_user("plain10"):.1f} x)')
PY
