#!/usr/bin/env bash
# Runs the runtime benchmarks and prints the ratios the runtime is held to.
#   bench/runtime/run_benchmarks.sh [BUILD_DIR]     (default: build)
# Needs the targets runtime_bench, runtime_bench_input and gorva-run built in BUILD_DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Repetitions run in random order, so that a slow spell of the shared machine falls on the
# engine and the plain loops alike instead of on whichever ran then.
"$build/bench/runtime/runtime_bench" --benchmark_out="$work/bench.json" \
    --benchmark_out_format=json --benchmark_enable_random_interleaving=true >/dev/null

"$build/bench/runtime/runtime_bench_input" csv 100 "$work/in.csv"
"$build/bench/runtime/runtime_bench_input" csv "$work/csv.gvp"

# gorva-run end to end (flat converter, default node limit) and the Python peer.
/usr/bin/time -f "%e %U %S %M" -o "$work/gorva.time" \
    "$build/cli/gorva-run" -o "$work/out.xml" "$work/csv.gvp" "$work/in.csv"
/usr/bin/time -f "%e %U %S %M" -o "$work/python.time" \
    python3 "$root/bench/runtime/csv_to_xml.py" "$work/in.csv" "$work/out_py.xml"

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
# Repeated benchmarks count with their least CPU time (the run least disturbed).
bench = {}
for b in json.load(open(os.path.join(work, 'bench.json')))['benchmarks']:
    if b.get('run_type', 'iteration') != 'iteration':
        continue
    key = b['run_name'].replace('/repeats:5', '')
    if key not in bench or b['cpu_time'] < bench[key]['cpu_time']:
        bench[key] = b
def t(name):  # CPU seconds per iteration
    b = bench[name]
    scale = {'ms': 1e-3, 'us': 1e-6, 'ns': 1e-9, 's': 1}[b['time_unit']]
    return b['cpu_time'] * scale
def mbps(name):
    return bench[name]['bytes_per_second'] / (1 << 20)
print('== engine against the plain token loops (MB/s of UTF-8 input, CPU time)')
for fmt in ('csv', 'log'):
    for mb in (1, 10, 100):
        e = mbps(f'EngineRun/{fmt}/{mb}/iterations:3')
        p = mbps(f'PcreLoop/{fmt}/{mb}/iterations:3')
        b = mbps(f'BoostLoop/{fmt}/{mb}/iterations:1')
        print(f'{fmt:3} {mb:3} MB: engine {e:6.1f}  pcre2 loop {p:6.1f}  boost loop {b:5.1f}'
              f'  engine/pcre2 {e / p:4.2f} (goal >= 1.0)  engine/boost {e / b:4.2f}')
    r = t(f'EngineRun/{fmt}/100/iterations:3') / t(f'EngineRun/{fmt}/10/iterations:3')
    print(f'{fmt:3} time 100 MB / 10 MB: {r:5.2f} (target <= 11)')
print('== recording (path and origins of every record) against the plain run, 1 MB, records kept')
for fmt in ('csv', 'log'):
    r = t(f'WorkbenchRecorded/{fmt}/1/iterations:20') / t(f'WorkbenchPlain/{fmt}/1/iterations:20')
    print(f'recording / plain {fmt}: {r:.2f}')
print(f"origin lookup us: {t('OriginLookup/iterations:100000') * 1e6:.3f}")
print('== XML generation of 1,000,000 records')
dom, direct = t('BM_GenerateDom1M/iterations:3'), t('BM_DirectXercesBuild1M/iterations:3')
stream, ser = t('BM_StreamWrite1M/iterations:3'), t('BM_DomSerialize1M/iterations:3')
print(f'BuildDocument {dom*1e3:.0f} ms, direct Xerces build {direct*1e3:.0f} ms: ratio {dom/direct:.2f} (target <= 1.3)')
print(f'streaming writer to text {stream*1e3:.0f} ms, DOM build + serialize {ser*1e3:.0f} ms')
size = os.path.getsize(os.path.join(work, 'in.csv'))
g = open(os.path.join(work, 'gorva.time')).read().split()
p = open(os.path.join(work, 'python.time')).read().split()
# CPU time (user + system): the machine may be shared, wall time is printed beside it.
gw, gs, gk = float(g[0]), float(g[1]) + float(g[2]), int(g[3])
pw, ps, pk = float(p[0]), float(p[1]) + float(p[2]), int(p[3])
print('== gorva-run end to end on the 100 MB CSV text (CPU seconds; wall in brackets)')
print(f'gorva-run {gs:.1f} s [{gw:.1f}] ({size/gs/2**20:.1f} MB/s), peak {gk/1024:.0f} MiB = {gk*1024/size:.2f} x input (target <= 3)')
print(f'python (re + xml.etree, csv_to_xml.py) {ps:.1f} s [{pw:.1f}] ({size/ps/2**20:.1f} MB/s), peak {pk/1024:.0f} MiB = {pk*1024/size:.2f} x input')
print(f'throughput gorva-run / python re + xml.etree: {ps/gs:.1f} (against csv + lxml: bench/runtime/peers.sh)')
PY
