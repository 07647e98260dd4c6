#!/usr/bin/python3
"""Batch files/s: gorva-run -j 2 on one machine against gorva-batch on a Dask cluster of two
single-thread workers on the same machine, on the same 400 CSV files of 256 KB (the CSV
example's converter). Dask's own overhead is measured against a third form: gorva-batch's very
tasks (its grouping, its worker-side call) run two at a time by a plain thread pool here.

    bench/dist/batch_bench.py --gorva-run build/cli/gorva-run [--repeat 3] [--files 400]

The scheduler and the workers are started once, as `dask scheduler` / `dask worker` (on
127.0.0.1), and stay up for every repetition, so the figure is the batch's own time, not the
cluster's start. They stay in the benchmark's session: with the kernel's automatic grouping
by session, workers in sessions of their own would get a larger share of a loaded machine
than the one gorva-run process they are compared with. Each form runs `--repeat` times,
alternating, and counts with its least wall time.

Wall times on a shared machine drift by more than the few per cent Dask may cost, so the
overhead is also given in CPU time: what the scheduler and the workers (without their gorva-run
calls) and the gorva-batch client spent, against the CPU time of the conversions themselves.
An idle cluster costs CPU too (heartbeats, the workers' sampling profiler); measured first,
over a few idle seconds, it is taken out of the per-task figure.
"""

import argparse
import importlib.machinery
import importlib.util
import json
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
DASK = "/usr/bin/dask"

sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from csv_texts import csv_text  # noqa: E402


def load_batch(path):
    """gorva-batch as a module (its file name has no .py)."""
    loader = importlib.machinery.SourceFileLoader("gorva_batch", path)
    module = importlib.util.module_from_spec(
        importlib.util.spec_from_loader("gorva_batch", loader))
    loader.exec_module(module)
    return module


def cpu_seconds(pid):
    """(own, waited-for children's) CPU seconds of a running process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    # utime, stime, cutime, cstime are fields 14 to 17; after the command, field 3 is first.
    return (int(fields[11]) + int(fields[12])) / tick, (int(fields[13]) + int(fields[14])) / tick


def client_cpu_seconds():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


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
        # As README's "Converting at scale" starts them: without the sampling profiler.
        env = dict(os.environ, DASK_DISTRIBUTED__WORKER__PROFILE__ENABLED="False")
        for w in range(2):
            procs.append(subprocess.Popen(
                [DASK, "worker", address, "--host", "127.0.0.1", "--nthreads", "1",
                 "--no-nanny", "--dashboard-address", "127.0.0.1:0",
                 "--local-directory", os.path.join(tmp, "w%d" % w)],
                stdout=log, stderr=log, env=env))
        log.close()
        deadline = time.monotonic() + 60
        while open(os.path.join(tmp, "cluster.log"), "rb").read().count(b"Register worker") < 2:
            if time.monotonic() > deadline:
                sys.exit("the workers did not join the scheduler")
            time.sleep(0.05)

        batch = load_batch(args.batch)
        listed = batch.list_inputs(inputs)
        tasks = batch.make_tasks(listed, batch.task_size(sum(n for _, n in listed), 2))

        def plain_pool(out):
            os.mkdir(out)
            start = time.monotonic()
            with ThreadPoolExecutor(2) as pool:
                done = pool.map(lambda t: batch.run_task(gorva_run, [], conv,
                                                         [listed[i][0] for i in t], out), tasks)
                if any(d["status"] != 0 for d in done):
                    sys.exit("a task failed")
            return time.monotonic() - start

        before, start = [cpu_seconds(p.pid) for p in procs], time.monotonic()
        time.sleep(5)
        idle_rate = sum(cpu_seconds(p.pid)[0] - b[0] for p, b in zip(procs, before)) / (
            time.monotonic() - start)

        local, dask, plain = [], [], []
        cluster_cpu, client_cpu, convert_cpu = [], [], []
        for _ in range(args.repeat):
            out = os.path.join(tmp, "out-local")
            shutil.rmtree(out, ignore_errors=True)
            local.append(timed([gorva_run, "-j", "2", "-o", out, conv, *names]))
            out = os.path.join(tmp, "out-dask")
            shutil.rmtree(out, ignore_errors=True)
            before = [cpu_seconds(p.pid) for p in procs]
            client_before = client_cpu_seconds()
            dask.append(timed([args.batch, "--scheduler", address, "--gorva-run", gorva_run,
                               conv, inputs, out]))
            client_cpu.append(client_cpu_seconds() - client_before)
            after = [cpu_seconds(p.pid) for p in procs]
            cluster_cpu.append(sum(a[0] - b[0] for a, b in zip(after, before)) -
                               idle_rate * dask[-1])
            convert_cpu.append(sum(a[1] - b[1] for a, b in zip(after, before)))
            with open(os.path.join(out, "summary.json")) as f:
                if json.load(f)["tasks"] != len(tasks):
                    sys.exit("gorva-batch cut other tasks")
            out = os.path.join(tmp, "out-plain")
            shutil.rmtree(out, ignore_errors=True)
            plain.append(plain_pool(out))
        best_local, best_dask, best_plain = min(local), min(dask), min(plain)
        print("wall times (s): -j 2 %s, Dask %s, no Dask %s" % tuple(
            " ".join("%.2f" % t for t in ts) for ts in (local, dask, plain)))
        mb = args.files * args.kb / 1024
        print("%d files of %d KB (%.0f MB), least of %d" % (args.files, args.kb, mb, args.repeat))
        for name, best in [("gorva-run -j 2", best_local),
                           ("gorva-batch, 2 Dask workers", best_dask),
                           ("the same tasks, 2 at a time, no Dask", best_plain)]:
            print("batch files/s  %-38s %6.1f  (%.2f s, %.1f MB/s)" % (
                name + ":", args.files / best, best, mb / best))
        # Each worker runs half the tasks one after the other.
        print("Dask overhead: %+.1f %% of the batch, %+.0f ms per task (%d tasks)" % (
            (best_dask / best_plain - 1) * 100,
            (best_dask - best_plain) * 1000 / (len(tasks) / 2), len(tasks)))
        print("Dask CPU (least of %d): scheduler and workers %.0f ms per task beyond their idle "
              "%.0f ms/s (%.1f %% of the conversions' %.2f s); the gorva-batch client %.2f s "
              "per batch" % (args.repeat, min(cluster_cpu) * 1000 / len(tasks), idle_rate * 1000,
                             min(cluster_cpu) / min(convert_cpu) * 100, min(convert_cpu),
                             min(client_cpu)))
    finally:
        for p in procs:
            p.kill()
            p.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
