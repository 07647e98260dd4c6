#!/usr/bin/python3
"""Batches as a pipeline runs them: gorva-batch on a real Dask scheduler and two workers (also
with a worker or the scheduler killed mid-batch), input folders with more than files, and
gorva-run killed in the middle of a large output.

    test_batch.py --gorva-run PATH --batch PATH [unittest arguments, e.g. Cluster.test_x]

Every process the tests start listens on 127.0.0.1 only (checked) and is killed, with its
children, when the test ends.
"""

import json
import math
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from csv_texts import csv_text  # noqa: E402

GORVA_RUN = None
GORVA_BATCH = None
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
DASK = "/usr/bin/dask"


def gorva_run(*args):
    return subprocess.run([GORVA_RUN, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          check=False)


def listening_addresses(pid):
    """The local addresses `pid` listens on (TCP, IPv4 and IPv6), as hex strings of
    /proc/net/tcp*."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    addresses = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:  # 0A: LISTEN
                    addresses.append(fields[1].split(":")[0])
    return addresses


LOOPBACK = {"0100007F", "0000000000000000FFFF00000100007F", "00000000000000000000000001000000"}


class Processes:
    """Processes started for a test, each in its own session, so that killing its group at the
    end also ends the gorva-run calls it started (those of the workers' tasks have groups of
    their own: they end with their worker)."""

    def __init__(self, folder):
        self.folder, self.started = folder, []

    def start(self, name, cmd, env=None):
        """Starts `cmd`, its standard error to NAME.log and its standard output to NAME.out."""
        log = open(os.path.join(self.folder, name + ".log"), "wb")
        out = open(os.path.join(self.folder, name + ".out"), "wb")
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=log,
                             start_new_session=True, env=env)
        log.close()
        out.close()
        self.started.append(p)
        return p

    def log(self, name, ext=".log"):
        with open(os.path.join(self.folder, name + ext), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop_all(self):
        for p in self.started:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()


def process_stat(pid):
    """The fields of /proc/PID/stat after the command name (state, parent, ...), or None when
    there is no such process."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    # The command name is in parentheses and may hold spaces.
    return stat[stat.rindex(")") + 2:].split()


def children(pid):
    """Process ids whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = process_stat(entry)
            if fields and int(fields[1]) == pid:
                found.append(int(entry))
    return found


def running(pid):
    """Whether process `pid` exists and has not ended (a zombie has)."""
    fields = process_stat(pid)
    return fields is not None and fields[0] not in ("Z", "X")


def writing_into(folder):
    """Running processes whose command line names `folder` (gorva-run's -o, or a wrapper's)."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        if os.fsencode(folder) in cmdline and running(entry) and int(entry) != os.getpid():
            found.append(int(entry))
    return found


def folder_state(folder):
    """Every entry of `folder` with its inode, size and modification time."""
    state = {}
    for name in os.listdir(folder):
        st = os.lstat(os.path.join(folder, name))
        state[name] = (st.st_ino, st.st_size, st.st_mtime_ns)
    return state


PROGRESS = re.compile(r"^\d+/\d+ files, ")


class Inputs:
    """200 generated inputs of mixed sizes (from a few bytes to 300 KB), 3 of them
    failing, and the XML `gorva-run -o` writes for each, made once for the tests that share
    them."""

    COUNT, FAILING = 200, (17, 101, 188)
    folder = None

    @classmethod
    def make(cls):
        if cls.folder:
            return
        cls.folder = tempfile.mkdtemp(prefix="gorva-batch-inputs-")
        cls.converter = os.path.join(cls.folder, "csv.gvp")
        r = gorva_run("--export", cls.converter, os.path.join(EXAMPLES, "csv.gvr"))
        assert r.returncode == 0, r.stderr
        rng = random.Random(27)
        os.mkdir(os.path.join(cls.folder, "in"))
        os.mkdir(os.path.join(cls.folder, "expected"))
        cls.names = ["in%03d.txt" % i for i in range(cls.COUNT)]
        for i, name in enumerate(cls.names):
            text = csv_text(rng, int(math.exp(rng.uniform(2, 12.6))))  # 7 bytes to 300 KB
            if i in cls.FAILING:
                text += 'broken,"quote\n'  # never closed: the run fails at the end
            with open(os.path.join(cls.folder, "in", name), "w", encoding="utf-8") as f:
                f.write(text)

        def expect(i):
            name = cls.names[i]
            want = os.path.join(cls.folder, "expected", name[:-4] + ".xml")
            r = gorva_run("-o", want, cls.converter, os.path.join(cls.folder, "in", name))
            assert r.returncode == (1 if i in cls.FAILING else 0), (name, r.stderr)

        # One gorva-run -o per input, the form a user runs by hand; mostly start-up time, so a
        # few at once.
        with ThreadPoolExecutor(4) as pool:
            list(pool.map(expect, range(cls.COUNT)))

    @classmethod
    def remove(cls):
        if cls.folder:
            shutil.rmtree(cls.folder, ignore_errors=True)
            cls.folder = None


class Cluster(unittest.TestCase):
    """A scheduler and two single-thread workers on 127.0.0.1, started as a user starts them."""

    @classmethod
    def setUpClass(cls):
        Inputs.make()

    @classmethod
    def tearDownClass(cls):
        Inputs.remove()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="gorva-batch-test-")
        self.procs = Processes(self.tmp)
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.addCleanup(self.procs.stop_all)
        self.clusters = 0
        self.start_cluster()

    def start_cluster(self):
        """Starts a scheduler and two workers (again, after the first were lost)."""
        self.clusters += 1
        self.name = "scheduler%d" % self.clusters
        info = os.path.join(self.tmp, self.name + ".json")
        self.scheduler = self.procs.start(self.name, [
            DASK, "scheduler", "--host", "127.0.0.1", "--port", "0",
            "--dashboard-address", "127.0.0.1:0", "--scheduler-file", info])
        self.address = json.loads(self.wait_for_file(info, "scheduler"))["address"]
        # The workers' own temporary files stay in the test's folder.
        env = dict(os.environ, TMPDIR=self.tmp)
        self.workers = [
            self.procs.start("worker%d-%d" % (self.clusters, w), [
                DASK, "worker", self.address, "--host", "127.0.0.1", "--nthreads", "1",
                "--no-nanny", "--dashboard-address", "127.0.0.1:0", "--name", "w%d" % w,
                "--local-directory", os.path.join(self.tmp, "w%d-%d" % (self.clusters, w))],
                env=env)
            for w in range(2)]
        deadline = time.monotonic() + 60
        while self.scheduler_log().count("Register worker") < 2:
            self.assertLess(time.monotonic(), deadline, self.scheduler_log())
            time.sleep(0.05)
        for p in [self.scheduler, *self.workers]:
            for address in listening_addresses(p.pid):
                self.assertIn(address, LOOPBACK, "pid %d listens beyond 127.0.0.1" % p.pid)

    def scheduler_log(self):
        return self.procs.log(self.name)

    def slow_gorva_run(self, before, after):
        """A gorva-run that takes its time: a wrapper that pauses `before` and `after` seconds
        around gorva-run, which it starts as a child. A SIGTERM to it ends its whole process
        group, as a wrapper's should."""
        path = os.path.join(self.tmp, "slow-gorva-run")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    "trap 'kill -KILL 0' TERM\n"
                    "sleep %s & wait $!\n"
                    "%s \"$@\" & wait $!; status=$?\n"
                    "sleep %s & wait $!\n"
                    "exit $status\n" % (before, shlex.quote(GORVA_RUN), after))
        os.chmod(path, 0o755)
        return path

    def wait_for_file(self, path, what):
        deadline = time.monotonic() + 60
        while not (os.path.exists(path) and os.path.getsize(path) > 0):
            self.assertLess(time.monotonic(), deadline, "%s did not start" % what)
            time.sleep(0.05)
        time.sleep(0.05)  # the file is written in one go; let it finish
        with open(path) as f:
            return f.read()

    def batch(self, out, *options, gorva_run=None):
        return [GORVA_BATCH, "--scheduler", self.address, "--gorva-run", gorva_run or GORVA_RUN,
                *options, Inputs.converter, os.path.join(Inputs.folder, "in"), out]

    def check_batch(self, out):
        """Every output byte for byte as gorva-run -o wrote it, nothing for the failing inputs,
        and the report: one line per input, in input order, each input exactly once."""
        for i, name in enumerate(Inputs.names):
            xml = name[:-4] + ".xml"
            got = os.path.join(out, xml)
            if i in Inputs.FAILING:
                self.assertFalse(os.path.exists(got), xml)
                continue
            with open(got, "rb") as f, open(os.path.join(Inputs.folder, "expected", xml),
                                            "rb") as g:
                self.assertTrue(f.read() == g.read(), "%s differs from gorva-run -o" % xml)
        with open(os.path.join(out, "report.jsonl"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), Inputs.COUNT)
        records = [json.loads(line) for line in lines]
        self.assertEqual([os.path.basename(r["input"]) for r in records], Inputs.names)
        for i, r in enumerate(records):
            if i in Inputs.FAILING:
                self.assertEqual(r["result"], "failed", r)
                self.assertIsInstance(r["row"], int)
                self.assertEqual(r["bytes_out"], 0)
            else:
                self.assertEqual(r["result"], "success", r)
                self.assertEqual(r["bytes_out"], os.path.getsize(r["output"]))
            self.assertEqual(r["bytes_in"], os.path.getsize(r["input"]))
        with open(os.path.join(out, "summary.json")) as f:
            summary = json.load(f)
        self.assertEqual(summary["files"], Inputs.COUNT)
        self.assertEqual(summary["results"]["success"], Inputs.COUNT - len(Inputs.FAILING))
        self.assertEqual(summary["results"]["failed"], len(Inputs.FAILING))

    def test_batch_on_two_workers_matches_gorva_run(self):
        out = os.path.join(self.tmp, "out")
        r = subprocess.run(self.batch(out), stdin=subprocess.DEVNULL, capture_output=True,
                           check=False, timeout=240)
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        self.check_batch(out)
        self.assertIn(b"200/200 files", r.stderr)

    def test_lost_worker_tasks_are_rerun(self):
        out = os.path.join(self.tmp, "out")
        batch = self.procs.start("batch", self.batch(out))
        victim = self.workers[0]
        # Kill the worker while it runs a task: a gorva-run of its own is converting.
        deadline = time.monotonic() + 120
        while not children(victim.pid):
            self.assertIsNone(batch.poll(), "the batch ended before the worker ran a task")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.002)
        os.kill(victim.pid, signal.SIGKILL)
        victim.wait()
        self.assertIsNone(batch.poll(), "the batch ended before the worker was killed")
        self.assertEqual(batch.wait(timeout=240), 1, self.procs.log("batch"))
        self.assertIn("Remove worker", self.scheduler_log())  # the scheduler saw the loss
        self.check_batch(out)

    def test_lost_scheduler_leaves_inputs_not_run_that_a_rerun_converts(self):
        out = os.path.join(self.tmp, "out")
        # Tasks of one to a few inputs, each taking its time before and after gorva-run, so that
        # the scheduler goes with tasks waiting, converting, and done but not yet delivered.
        slow = self.slow_gorva_run(0.05, 0.15)
        batch = self.procs.start("batch", self.batch(out, "--task-mb", "0.1", gorva_run=slow))
        deadline = time.monotonic() + 120
        while not os.path.isdir(out) or sum(n.endswith(".xml") for n in os.listdir(out)) < 30:
            self.assertIsNone(batch.poll(), "the batch ended before the scheduler was killed")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.005)
        os.kill(self.scheduler.pid, signal.SIGKILL)
        self.assertEqual(batch.wait(timeout=120), 2, self.procs.log("batch"))

        # Nothing converts into the folder any more, and nothing in it changes.
        self.assertEqual(writing_into(out), [])
        before = folder_state(out)
        time.sleep(2)
        self.assertEqual(folder_state(out), before, "the outputs changed after the batch ended")

        # One line says what happened: no traceback, no progress claiming the batch done.
        stderr = self.procs.log("batch").splitlines()
        said = [line for line in stderr if not PROGRESS.match(line)]
        self.assertEqual(len(said), 1, stderr)
        self.assertRegex(said[0], r"^gorva-batch: lost the scheduler at %s: \d+ of 200 inputs "
                         r"not run" % re.escape(self.address))
        self.assertFalse([line for line in stderr if line.startswith("200/200 files")], stderr)

        with open(os.path.join(out, "report.jsonl"), encoding="utf-8") as f:
            records = [json.loads(line) for line in f]
        self.assertEqual([os.path.basename(r["input"]) for r in records], Inputs.names)
        not_run = [r for r in records if r["result"] == "not run"]
        self.assertTrue(not_run, "every input was done before the scheduler was killed")
        self.assertIn("%d of 200 inputs not run" % len(not_run), said[0])
        for i, r in enumerate(records):
            xml = Inputs.names[i][:-4] + ".xml"
            self.assertEqual(r["output"], os.path.join(out, xml))
            self.assertEqual(r["bytes_in"], os.path.getsize(r["input"]))
            if r["result"] == "not run":
                self.assertEqual(r["message"], "not converted: the scheduler was lost")
                self.assertEqual(r["bytes_out"], 0)
            elif r["result"] == "success":
                with open(r["output"], "rb") as f, open(os.path.join(
                        Inputs.folder, "expected", xml), "rb") as g:
                    self.assertTrue(f.read() == g.read(), "%s differs from gorva-run -o" % xml)
            else:
                self.assertEqual((i in Inputs.FAILING, r["result"]), (True, "failed"), r)
        # Every output has its success line: none from a task whose result was lost with the
        # scheduler, or that went on after it.
        self.assertEqual(sorted(os.listdir(out)), sorted(
            ["report.jsonl", "summary.json"] +
            [os.path.basename(r["output"]) for r in records if r["result"] == "success"]))
        with open(os.path.join(out, "summary.json")) as f:
            summary = json.load(f)
        self.assertEqual(summary["results"]["not run"], len(not_run))
        self.assertIn("%d not run" % len(not_run), self.procs.log("batch", ".out"))

        # The workers close without their scheduler; with a new cluster a rerun completes.
        for worker in self.workers:
            worker.wait(timeout=60)
        self.start_cluster()
        r = subprocess.run(self.batch(out), stdin=subprocess.DEVNULL, capture_output=True,
                           check=False, timeout=240)
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        self.check_batch(out)
        self.assertEqual(len(os.listdir(out)), 2 + Inputs.COUNT - len(Inputs.FAILING))

    def test_gorva_run_ends_with_its_dead_worker_and_its_cancelled_task(self):
        out = os.path.join(self.tmp, "out")
        # Each task's gorva-run would take ten minutes.
        batch = self.procs.start("batch", self.batch(out, gorva_run=self.slow_gorva_run(600, 0)))
        # Wait until each worker's gorva-run is in its pause: the worker's child has a child.
        runs = {}
        deadline = time.monotonic() + 120
        while len(runs) < 2:
            self.assertIsNone(batch.poll(), self.procs.log("batch"))
            self.assertLess(time.monotonic(), deadline)
            for w in self.workers:
                for pid in children(w.pid):
                    if children(pid):
                        runs[w.pid] = [pid, *children(pid)]
            time.sleep(0.01)

        def wait_for_end(pids, what):
            deadline = time.monotonic() + 60
            while any(running(pid) for pid in pids):
                self.assertLess(time.monotonic(), deadline, what)
                time.sleep(0.05)

        victim, survivor = self.workers
        os.kill(victim.pid, signal.SIGKILL)
        victim.wait()
        wait_for_end(runs[victim.pid], "the gorva-run of a killed worker goes on")
        # Interrupted, gorva-batch leaves; the scheduler cancels its tasks, and the worker, which
        # goes on, stops their gorva-run.
        os.kill(batch.pid, signal.SIGINT)
        self.assertEqual(batch.wait(timeout=60), 2)
        self.assertIn("gorva-batch: interrupted", self.procs.log("batch"))
        wait_for_end(runs[survivor.pid], "the gorva-run of a cancelled task goes on")
        self.assertIsNone(survivor.poll())
        self.assertEqual(writing_into(out), [])


class LocalBatch(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="gorva-batch-local-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.conv = os.path.join(EXAMPLES, "csv.gvr")
        # The local cluster's scratch space stays in the test's folder.
        self.env = dict(os.environ, TMPDIR=self.tmp)
        self.inputs = os.path.join(self.tmp, "in")
        os.mkdir(self.inputs)
        rng = random.Random(3)
        for i in range(12):
            with open(os.path.join(self.inputs, "t%02d.csv" % i), "w", encoding="utf-8") as f:
                f.write(csv_text(rng, 200 * i) + ('"open\n' if i == 5 else ""))

    def batch(self, *args):
        return subprocess.run([GORVA_BATCH, "--gorva-run", GORVA_RUN, *args],
                              stdin=subprocess.DEVNULL, capture_output=True, check=False,
                              timeout=240, env=self.env)

    def test_refuses_batches_it_cannot_write_before_starting_a_cluster(self):
        os.mkdir(os.path.join(self.tmp, "same"))
        with open(os.path.join(self.tmp, "same", "t01.txt"), "w") as f:
            f.write("x")
        out = os.path.join(self.tmp, "out")
        for args, message in [
                ((self.conv, self.inputs, self.inputs), "must not be the input directory"),
                ((self.conv, os.path.join(self.tmp, "none"), out), "not a directory"),
                (("missing.gvp", self.inputs, out), "no such converter file"),
        ]:
            r = self.batch("--scheduler", "tcp://127.0.0.1:1", *args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn(message, r.stderr.decode(), args)
        shutil.copy(os.path.join(self.inputs, "t01.csv"), os.path.join(self.tmp, "same"))
        r = self.batch("--local", "1", self.conv, os.path.join(self.tmp, "same"), out)
        self.assertEqual(r.returncode, 2)
        self.assertIn("t01.csv and t01.txt would both be converted to t01.xml", r.stderr.decode())

    def test_local_cluster_converts_on_loopback_only_and_reports_every_input(self):
        out = os.path.join(self.tmp, "out")
        p = subprocess.Popen([GORVA_BATCH, "--local", "2", "--gorva-run", GORVA_RUN, self.conv,
                              self.inputs, out], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             start_new_session=True, env=self.env)
        self.addCleanup(lambda: p.poll() is None and (os.killpg(p.pid, signal.SIGKILL), p.wait()))
        # The scheduler and the workers live in gorva-batch and its children.
        while p.poll() is None:
            for pid in [p.pid, *children(p.pid)]:
                try:
                    addresses = listening_addresses(pid)
                except OSError:
                    continue  # it just ended
                for address in addresses:
                    self.assertIn(address, LOOPBACK, "pid %d listens beyond 127.0.0.1" % pid)
            time.sleep(0.05)
        self.assertEqual(p.wait(), 1, p.stderr.read().decode())
        p.stderr.close()
        with open(os.path.join(out, "report.jsonl"), encoding="utf-8") as f:
            records = [json.loads(line) for line in f]
        self.assertEqual([os.path.basename(r["input"]) for r in records],
                         ["t%02d.csv" % i for i in range(12)])
        self.assertEqual([r["result"] for r in records].count("success"), 11)
        self.assertEqual(records[5]["result"], "failed")
        for i, r in enumerate(records):
            if i != 5:
                with open(r["output"], "rb") as f:
                    self.assertEqual(f.read(), gorva_run(self.conv, r["input"]).stdout)

        # gorva-run ends without a report line (here: the converter is damaged): every input
        # still has its line, saying why it was not converted.
        damaged = os.path.join(self.tmp, "damaged.gvp")
        with open(damaged, "wb") as f:
            f.write(b"GorvaParser")
        r = self.batch("--local", "1", damaged, self.inputs, os.path.join(self.tmp, "out2"))
        self.assertEqual(r.returncode, 2, r.stderr.decode())
        with open(os.path.join(self.tmp, "out2", "report.jsonl"), encoding="utf-8") as f:
            records = [json.loads(line) for line in f]
        self.assertEqual(len(records), 12)
        for r in records:
            self.assertEqual(r["result"], "error")
            self.assertEqual(r["message"], "not converted: %s: cannot load the converter: "
                             "truncated file" % damaged)


    def test_entries_that_are_not_files_are_reported_and_the_files_converted(self):
        os.mkdir(os.path.join(self.inputs, "sub"))
        os.mkfifo(os.path.join(self.inputs, "pipe"))
        for name, target in [("loop.csv", "loop.csv"), ("gone.csv", "nowhere.csv"),
                             ("link.csv", "t01.csv"), ("sublink", "sub")]:
            os.symlink(target, os.path.join(self.inputs, name))
        out = os.path.join(self.tmp, "out")
        r = self.batch("--local", "1", self.conv, self.inputs, out)
        # The links that lead nowhere are inputs that cannot be read.
        self.assertEqual(r.returncode, 2, r.stderr.decode())
        self.assertNotIn(b"Traceback", r.stderr)
        with open(os.path.join(out, "report.jsonl"), encoding="utf-8") as f:
            records = {os.path.basename(rec["input"]): rec for rec in map(json.loads, f)}
        self.assertEqual(list(records), sorted(os.listdir(self.inputs)))
        for name, result, message in [
                ("gone.csv", "error", "not converted: a symbolic link to a missing file"),
                ("loop.csv", "error", "not converted: a symbolic link loop"),
                ("pipe", "skipped", "not a regular file"),
                ("sub", "skipped", "a directory"),
                ("sublink", "skipped", "a directory")]:
            self.assertEqual({k: records[name][k] for k in ("result", "message", "output",
                                                            "bytes_out")},
                             {"result": result, "message": message, "output": None,
                              "bytes_out": 0}, name)
        self.assertEqual(records["link.csv"]["result"], "success")
        with open(os.path.join(out, "link.xml"), "rb") as f:
            self.assertEqual(f.read(), gorva_run(self.conv, os.path.join(self.inputs,
                                                                         "t01.csv")).stdout)
        self.assertEqual([records["t%02d.csv" % i]["result"] for i in range(12)],
                         ["success"] * 5 + ["failed"] + ["success"] * 6)
        with open(os.path.join(out, "summary.json")) as f:
            summary = json.load(f)
        self.assertEqual(summary["files"], 15)
        self.assertEqual(summary["skipped"], {"pipe": "not a regular file", "sub": "a directory",
                                              "sublink": "a directory"})
        self.assertEqual({k: n for k, n in summary["results"].items() if n},
                         {"success": 12, "failed": 1, "error": 2, "skipped": 3})
        self.assertIn("; skipped: pipe (not a regular file), sub (a directory), sublink "
                      "(a directory)", r.stdout.decode())


class KilledRun(unittest.TestCase):
    def test_killed_gorva_run_leaves_no_partial_xml(self):
        tmp = tempfile.mkdtemp(prefix="gorva-run-kill-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        conv = os.path.join(EXAMPLES, "csv.gvr")
        rng = random.Random(7)
        names = ["a.txt", "b.txt", "c-big.txt", "d.txt"]
        for name, size in zip(names, [3000, 5000, 24 << 20, 4000]):
            with open(os.path.join(tmp, name), "w", encoding="utf-8") as f:
                f.write(csv_text(rng, size))
        out, report = os.path.join(tmp, "out"), os.path.join(tmp, "report.jsonl")
        p = subprocess.Popen([GORVA_RUN, "-j", "1", "--report", report, "-o", out, conv,
                              *names], cwd=tmp, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        # The XML of the large input is being written: its temporary file has bytes. Where the
        # file system allows it the file has no name (O_TMPFILE) and is seen only through the
        # process's open descriptors; otherwise it is named c-big.xml.XXXXXX.
        temp = re.compile(r"^c-big\.xml\..{6}$")

        def big_output_has_bytes():
            for entry in os.listdir(out) if os.path.isdir(out) else []:
                if temp.match(entry) and os.path.getsize(os.path.join(out, entry)) > 0:
                    return True
            try:
                with open(report, "rb") as f:
                    if f.read().count(b"\n") < 2:  # a and b come first (one job)
                        return False
                fds = "/proc/%d/fd" % p.pid
                for fd in os.listdir(fds):
                    path = os.path.join(fds, fd)
                    if (os.readlink(path).startswith(out + os.sep) and
                            os.stat(path).st_size > 0):
                        return True
            except OSError:  # the process or a descriptor went meanwhile
                pass
            return False

        writing = False
        while not writing and p.poll() is None:
            writing = big_output_has_bytes()
            if not writing:
                time.sleep(0.001)
        p.kill()
        p.wait()
        self.assertTrue(writing, "gorva-run ended before the large output was being written")

        self.assertFalse(os.path.exists(os.path.join(out, "c-big.xml")))
        self.assertFalse(os.path.exists(os.path.join(out, "d.xml")))
        for name in names[:2]:
            xml = os.path.join(out, name[:-4] + ".xml")
            with open(xml, "rb") as f:
                self.assertEqual(f.read(), gorva_run(conv, os.path.join(tmp, name)).stdout)
        # Only temporary names of the interrupted output may remain; none is an .xml file.
        for entry in os.listdir(out):
            self.assertTrue(entry in ("a.xml", "b.xml") or temp.match(entry), entry)
        with open(report, "rb") as f:
            text = f.read().decode("utf-8")
        self.assertTrue(text.endswith("\n"))
        records = [json.loads(line) for line in text.splitlines()]
        self.assertEqual([(r["input"], r["result"]) for r in records],
                         [("a.txt", "success"), ("b.txt", "success")])


def main():
    global GORVA_RUN, GORVA_BATCH
    argv = sys.argv[1:]
    while argv and argv[0] in ("--gorva-run", "--batch"):
        if argv[0] == "--gorva-run":
            GORVA_RUN = os.path.abspath(argv[1])
        else:
            GORVA_BATCH = os.path.abspath(argv[1])
        argv = argv[2:]
    if not GORVA_RUN or not GORVA_BATCH:
        sys.exit(__doc__)
    unittest.main(argv=[sys.argv[0], "-v", *argv])


if __name__ == "__main__":
    main()
