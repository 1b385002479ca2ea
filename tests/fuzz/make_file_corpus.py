#!/usr/bin/python3
"""Makes the seed corpora of the merge and manifest fuzz targets from real
outputs of pellanor-batch: whole files, truncated ones, and ones with a
byte flipped.

Usage: tests/fuzz/make_file_corpus.py PELLANOR_BATCH
"""
import os
import random
import subprocess
import sys
import tempfile

batch = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
work = tempfile.mkdtemp()
small = ["--seed", "5", "--unit", "h", "--set", "hours=1", "--set", "rest_hours=1", "--set", "reach=1",
         "--set", "runs=2", "--set", "cycles=3", "--set", "day2=1,500"]
outputs = {}
for name, extra in [("a", ["--sweep", "p1=0.2,0.5"]), ("m", ["--unit", "m", "--set", "runs=1"]),
                    ("empty", ["--part", "3/3", "--set", "cycles=1"])]:
    base = os.path.join(work, name)
    subprocess.run([batch, *small, *extra, "--out", base + ".csv", "--tidy", base + ".tidy.csv",
                    "--manifest", base + ".json"], check=True, stderr=subprocess.DEVNULL)
    for suffix in [".csv", ".tidy.csv", ".json"]:
        with open(base + suffix, "rb") as f:
            outputs[name + suffix] = f.read()

rng = random.Random(14)


def variants(data):
    yield "whole", data
    for cut in sorted(rng.sample(range(1, len(data)), min(4, len(data) - 1))):
        yield f"cut{cut}", data[:cut]
    for _ in range(4):
        at = rng.randrange(len(data))
        flipped = bytearray(data)
        flipped[at] ^= 1 << rng.randrange(8)
        yield f"flip{at}", bytes(flipped)


for target, kinds in [("merge", [".csv", ".tidy.csv", ".json"]), ("manifest", [".json"])]:
    folder = os.path.join(here, "corpus_" + target)
    os.makedirs(folder, exist_ok=True)
    for name, data in outputs.items():
        if not any(name.endswith(k) and (k != ".csv" or not name.endswith(".tidy.csv")) for k in kinds):
            continue
        for label, variant in variants(data):
            with open(os.path.join(folder, f"{name}.{label}"), "wb") as f:
                f.write(variant)
