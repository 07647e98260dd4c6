#!/usr/bin/python3
"""Batch files/s: gorva-run -j 2 on one machine against gorva-batch on a Dask cluster of two
single-thread workers on the same machine, on the same 400 CSV files of 256 KB (the CSV
example's converter).

    bench/dist/batch_bench.py --gorva-run build/cli/gorva-run [--repeat 3] [--files 400]

The scheduler and the workers are started once, as `dask scheduler` / `dask worker` (on
127.0.0.1), and stay up for every repetition, so the figure is the batch's own time, not the
cluster's start. They stay in the benchmark's session: with the kernel's automatic grouping
by session, workers in sessions of their own would get a larger share of a loaded machine
than the one gorva-run process they are compared with. Each form runs `--repeat` times, alternating, and counts with its least wall
time. The Dask overhead is the difference of the two, also per task.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
DASK = "/usr/bin/dask"

sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from csv_texts import csv_text  # noqa: E402


def timed(cmd):
    start = time.monotonic()
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, check=False)
    elapsed = time.monotonic() - start
    if r.returncode != 0:
        sys.exit("%s failed: %s" % (cmd[0], r.stderr.decode()[-2000:]))
    return elapsed


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--gorva-run", required=True)
    p.add_argument("--batch", default=os.path.join(ROOT, "dist", "dask", "gorva-batch"))
    p.add_argument("--files", type=int, default=400)
    p.add_argument("--kb", type=int, default=256)
    p.add_argument("--repeat", type=int, default=3)
    args = p.parse_args()
    gorva_run = os.path.abspath(args.gorva_run)

    tmp = tempfile.mkdtemp(prefix="gorva-batch-bench-")
    procs = []
    try:
        conv = os.path.join(tmp, "csv.gvp")
        subprocess.run([gorva_run, "--export", conv, os.path.join(ROOT, "examples", "csv.gvr")],
                       check=True)
        inputs = os.path.join(tmp, "in")
        os.mkdir(inputs)
        rng = random.Random(1)
        text = csv_text(rng, args.kb << 10)  # whole rows: 256 KB and at most a row more
        names = []
        for i in range(args.files):
            names.append(os.path.join(inputs, "f%04d.csv" % i))
            with open(names[-1], "w", encoding="utf-8") as f:
                f.write(text)

        info = os.path.join(tmp, "scheduler.json")
        log = open(os.path.join(tmp, "cluster.log"), "wb")
        procs.append(subprocess.Popen(
            [DASK, "scheduler", "--host", "127.0.0.1", "--port", "0",
             "--dashboard-address", "127.0.0.1:0", "--scheduler-file", info],
            stdout=log, stderr=log))
        while not os.path.exists(info) or os.path.getsize(info) == 0:
            time.sleep(0.05)
        time.sleep(0.1)
        with open(info) as f:
            address = json.load(f)["address"]
        for w in range(2):
            procs.append(subprocess.Popen(
                [DASK, "worker", address, "--host", "127.0.0.1", "--nthreads", "1",
                 "--no-nanny", "--dashboard-address", "127.0.0.1:0",
                 "--local-directory", os.path.join(tmp, "w%d" % w)],
                stdout=log, stderr=log))
        log.close()
        deadline = time.monotonic() + 60
        while open(os.path.join(tmp, "cluster.log"), "rb").read().count(b"Register worker") < 2:
            if time.monotonic() > deadline:
                sys.exit("the workers did not join the scheduler")
            time.sleep(0.05)

        local, dask, tasks = [], [], 0
        for _ in range(args.repeat):
            out = os.path.join(tmp, "out-local")
            shutil.rmtree(out, ignore_errors=True)
            local.append(timed([gorva_run, "-j", "2", "-o", out, conv, *names]))
            out = os.path.join(tmp, "out-dask")
            shutil.rmtree(out, ignore_errors=True)
            dask.append(timed([args.batch, "--scheduler", address, "--gorva-run", gorva_run,
                               conv, inputs, out]))
            with open(os.path.join(out, "summary.json")) as f:
                tasks = json.load(f)["tasks"]
        best_local, best_dask = min(local), min(dask)
        mb = args.files * args.kb / 1024
        print("%d files of %d KB (%.0f MB), least of %d" % (args.files, args.kb, mb, args.repeat))
        print("batch files/s  gorva-run -j 2:             %7.1f  (%.2f s, %.1f MB/s)" % (
            args.files / best_local, best_local, mb / best_local))
        print("batch files/s  gorva-batch, 2 Dask workers: %7.1f  (%.2f s, %.1f MB/s, %d tasks)" % (
            args.files / best_dask, best_dask, mb / best_dask, tasks))
        print("Dask overhead: %+.1f %% of the batch, %+.0f ms per task" % (
            (best_dask / best_local - 1) * 100, (best_dask - best_local) * 1000 / tasks * 2))
    finally:
        for p in procs:
            p.kill()
            p.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
