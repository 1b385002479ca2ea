#!/usr/bin/env python3
"""The JSON Schemas of docs/schema/ describe what the program writes: real
manifests (whole, a part, merged; with and without plot and tidy table)
are valid, a manifest of another format version or with a malformed
record is not; a parameter file of every field's default is valid, and
one of another version, unit or field type is not. Debian's
python3-jsonschema.

Usage: schema_test.py PELLANOR_BATCH SCHEMA_DIR
"""
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

batch, schema_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
schemas = {}
for name in ("manifest", "parameters"):
    with open(os.path.join(schema_dir, name + ".schema.json"), encoding="utf-8") as f:
        schemas[name] = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schemas[name])
validators = {name: jsonschema.Draft202012Validator(s) for name, s in schemas.items()}
problems = []


def expect(kind, document, valid, what):
    errors = list(validators[kind].iter_errors(document))
    if valid and errors:
        problems.append(f"{what}: {errors[0].message} at {list(errors[0].absolute_path)}")
    if not valid and not errors:
        problems.append(f"{what}: valid, but should not be")


work = tempfile.mkdtemp()
small = ["--seed", "5", "--unit", "h", "--set", "hours=1", "--set", "rest_hours=1", "--set", "reach=1",
         "--set", "runs=2", "--set", "cycles=2", "--sweep", "p1=0.2,0.5,0.7"]
run = lambda *args: subprocess.run([batch, *args], check=True, stderr=subprocess.DEVNULL, cwd=work)
run(*small, "--out", "whole.csv", "--tidy", "whole.tidy.csv", "--plot", "whole.png", "--manifest", "whole.json")
run(*small, "--out", "bare.csv", "--manifest", "bare.json")
for part in (1, 2):
    run(*small, "--part", f"{part}/2", "--out", f"p{part}.csv", "--tidy", f"p{part}.tidy.csv",
        "--manifest", f"p{part}.json")
run("merge", "merged.json", "p1.json", "p2.json")

manifests = {}
for name in ("whole", "bare", "p1", "merged"):
    with open(os.path.join(work, name + ".json"), encoding="utf-8") as f:
        manifests[name] = json.load(f)
    expect("manifest", manifests[name], True, name + ".json")

# Every field a manifest names is a field of the program.
tsv = subprocess.run([batch, "--list-fields", "--format", "tsv"], check=True, capture_output=True,
                     text=True).stdout.splitlines()
controls = {line.split("\t")[1] for line in tsv[1:]}
for record in manifests["whole"]["records"]:
    unknown = set(record["fields"]) - controls
    if unknown:
        problems.append(f"whole.json names fields the program has not: {unknown}")

whole = manifests["whole"]
broken = {
    "version 2": lambda m: m.update(version=2),
    "another format": lambda m: m.update(format="pellanor-parameters"),
    "no program version": lambda m: m.pop("program_version"),
    "a plot without its hash": lambda m: m["records"][0]["sha256"].pop("plot"),
    "a hash too short": lambda m: m["records"][0]["sha256"].update(export="abc"),
    "a seed beyond 32 bits": lambda m: m["records"][0].update(seed=2 ** 32),
    "a field text that is a number": lambda m: m["records"][0]["fields"].update(foraging_repeats_tb=2),
    "an unknown unit": lambda m: m.update(time_unit="d"),
}
for what, change in broken.items():
    document = copy.deepcopy(whole)
    change(document)
    expect("manifest", document, False, "manifest with " + what)

# A parameter file of every field's default text.
defaults = {}
for line in tsv[1:]:
    cells = line.split("\t")
    defaults[cells[1]] = cells[3]
parameters = {"format": "pellanor-parameters", "version": 1, "time_unit": "m", "thickness": 2, "fields": defaults}
expect("parameters", parameters, True, "parameter file of the defaults")
expect("parameters", dict(parameters, seed=4294967295), True, "parameter file with a seed")
for what, change in {
    "version 2": {"version": 2},
    "a seed beyond 32 bits": {"seed": 2 ** 32},
    "an unknown unit": {"time_unit": "d"},
    "thickness 11": {"thickness": 11},
    "a number for a text": {"fields": dict(defaults, foraging_repeats_tb=10)},
    "another format": {"format": "pellanor-manifest"},
}.items():
    expect("parameters", dict(parameters, **change), False, "parameter file with " + what)
expect("parameters", {k: v for k, v in parameters.items() if k != "fields"}, False, "parameter file without fields")

shutil.rmtree(work)
for p in problems:
    print("FAIL:", p)
print(f"{len(problems)} problem(s)" if problems else "the schemas describe the program's files")
sys.exit(1 if problems else 0)
