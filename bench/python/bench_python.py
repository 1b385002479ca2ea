#!/usr/bin/python3
"""1,000 records of Runs = 2, Cycles = 3 from Python (pellanor.run and its
tidy DataFrame) against the batch tool writing them with --tidy; the best
of three runs each, and their ratio (goal: within 1.2).

Usage: PYTHONPATH=build/python bench/python/bench_python.py [build/cli/pellanor-batch [records]]
"""
import os
import subprocess
import sys
import tempfile
import time

import pellanor

batch = sys.argv[1] if len(sys.argv) > 1 else "build/cli/pellanor-batch"
records = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
values = [0.001 + i * 1e-6 for i in range(records)]
sets = {"runs": 2, "cycles": 3}


def best(work, times=3):
    elapsed = []
    for _ in range(times):
        start = time.perf_counter()
        work()
        elapsed.append(time.perf_counter() - start)
    return min(elapsed)


with tempfile.TemporaryDirectory() as folder:
    args = [batch, "--quiet", "--seed", "1", "--set", "runs=2", "--set", "cycles=3",
            "--sweep", "p1=" + ",".join(repr(v) for v in values),
            "--out", os.path.join(folder, "out.csv"), "--tidy", os.path.join(folder, "tidy.csv")]
    tool = best(lambda: subprocess.run(args, check=True))

module_run = best(lambda: pellanor.run(set=sets, sweep={"p1": values}, seed=1))
module = best(lambda: pellanor.run(set=sets, sweep={"p1": values}, seed=1).tidy)
print(f"{records} records of Runs = 2, Cycles = 3 on {os.cpu_count()} CPUs, best of 3:")
print(f"  pellanor-batch --tidy:        {tool:.3f} s")
print(f"  pellanor.run:                 {module_run:.3f} s")
print(f"  pellanor.run(...).tidy:       {module:.3f} s")
print(f"  ratio module / batch tool:    {module / tool:.2f} (goal: at most 1.2)")
