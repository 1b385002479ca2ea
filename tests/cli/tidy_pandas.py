"""The tidy table as an analysis tool reads it: pandas finds one row per
record, repeat and day with numeric columns, "not reached" as NaN, and
every value agrees with the export file of the same batch (which writes 6
significant digits and 0 for "not reached"). The schema beside the table
names its columns in order, with units in the batch's time unit.

Usage: tidy_pandas.py PELLANOR_BATCH README.md
"""
import json
import keyword
import math
import os
import re
import subprocess
import sys
import shutil
import tempfile

import pandas as pd

batch = sys.argv[1]
work = tempfile.mkdtemp()
export = os.path.join(work, "out.csv")
tidy = os.path.join(work, "tidy.csv")
# The last food value leaves the animal below 0 all day: no equilibrium,
# no feeding.
subprocess.run([batch, "--seed", "3", "--unit", "m", "--set", "runs=3", "--set", "cycles=4",
                "--set", "hours=2", "--set", "reach=30", "--set", "ingest1=2", "--set", "ingest2=2",
                "--set", "deficit=10", "--set", "day2=1,500", "--sweep", "p1=0.03,0.05", "--sweep", "food1=100,140,0",
                "--out", export, "--tidy", tidy], check=True, stderr=subprocess.DEVNULL)

table = pd.read_csv(tidy)
records, repeats, days = 6, 3, 4
assert len(table) == records * repeats * days, len(table)
for name in table.columns:
    # snake_case; an energy ends in its unit J.
    assert re.fullmatch(r"[a-z][a-z0-9_]*(_J)?", name) and not keyword.iskeyword(name), name
for column in ["record", "seed", "repeat_no", "day"]:
    assert table[column].dtype == "int64", (column, table[column].dtype)
# Times are whole numbers of time steps, written without a decimal point.
for column in ["equilibrium_time", "young_fed_time", "food1"]:
    assert table[column].dtype in ("int64", "float64"), (column, table[column].dtype)
for column in ["end_of_day_energy_J", "final_mean_energy_full_precision_J", "p1"]:
    assert table[column].dtype == "float64", (column, table[column].dtype)
assert table["time_unit"].dtype == object and set(table["time_unit"]) == {"m"}
# A text with a comma comes back whole.
assert set(table["day2"]) == {"1,500"}, set(table["day2"])
assert list(table["record"].unique()) == list(range(records))
assert list(table["seed"].unique()) == [3 + k for k in range(records)]
assert sorted(table["food1"].unique()) == [0, 100, 140]
starved = table[table["food1"] == 0]
assert len(starved) == 2 * repeats * days, len(starved)
assert starved["equilibrium_time"].isna().all() and starved["young_fed_time"].isna().all()
assert table[table["food1"] == 140]["young_fed_time"].notna().any()

# The export's repeat lines, record by record: "Adult," then per day the
# equilibrium time and end-of-day energy, ",Chick," then the chick-fed times.
with open(export, newline="") as f:
    lines = f.read().split("\r\n")
export_rows = []
means = []
for line in lines:
    if line.startswith("Final mean energy J,"):
        means.append(float(line.split(",")[-1]))
    if line.startswith("Adult,"):
        adult, chick = line[len("Adult,"):].split(", ,Chick,")
        cells = [c.strip() for c in adult.split(",") if c.strip()]
        fed = [c.strip() for c in chick.split(",") if c.strip()]
        export_rows.append((cells, fed))
assert len(export_rows) == records * repeats

checked = 0
def export_g(value):
    """The export's %g of a tidy time: 0 for "not reached"."""
    return "0" if math.isnan(value) else "%g" % value


for (record, repeat), group in table.groupby(["record", "repeat_no"]):
    cells, fed = export_rows[record * repeats + repeat - 1]
    group = group.sort_values("day")
    for d, row in enumerate(group.itertuples()):
        assert row.day == d + 1
        # The export writes %g: the tidy value printed so must be the same.
        assert export_g(row.equilibrium_time) == cells[2 * d], (row, cells)
        assert "%g" % row.end_of_day_energy_J == cells[2 * d + 1], (row, cells)
        assert export_g(row.young_fed_time) == fed[d], (row, fed)
        checked += 1
    # The export's mean is the two-decimal text of the full-precision mean.
    mean = group["final_mean_energy_full_precision_J"].iloc[0]
    assert abs(means[record] - mean) < 0.01, (means[record], mean)
assert checked == records * repeats * days
print("tidy table of", len(table), "rows agrees with the export file")

# The README's snippet, run as it stands beside the table and its schema.
with open(sys.argv[2]) as f:
    readme = f.read()
snippet = readme.split("```python\n", 1)[1].split("```", 1)[0]
snippet = "\n".join(line[2:] if line.startswith("  ") else line for line in snippet.split("\n"))
shutil.copy(tidy, os.path.join(work, "sweep-tidy.csv"))
shutil.copy(os.path.join(work, "tidy.schema.json"), os.path.join(work, "sweep-tidy.schema.json"))
start = os.getcwd()
os.chdir(work)
names = {}
exec(snippet, names)
os.chdir(start)
assert names["units"]["cost"] == "J/min" and len(names["fed"]) == 2, names["fed"]

# The data dictionary beside it.
with open(os.path.join(work, "tidy.schema.json")) as f:
    schema = json.load(f)
fields = {f["name"]: f for f in schema["fields"]}
assert [f["name"] for f in schema["fields"]] == list(table.columns)
assert schema["missingValues"] == [""] and schema["primaryKey"] == ["record", "repeat_no", "day"]
assert fields["cost"]["unit"] == "J/min" and fields["reach"]["unit"] == "min", fields["cost"]
assert fields["equilibrium_time"]["unit"] == "min" and fields["p1"]["type"] == "number"
assert fields["day2"]["type"] == "string", "a text that is not a number is a string"
for name, field in fields.items():
    kind = {"integer": "int", "number": "float", "string": "object"}[field["type"]]
    assert table[name].dtype.kind in {"int": "i", "float": "fif", "object": "O"}[kind] or \
        field["type"] == "integer" and table[name].isna().any(), (name, field["type"], table[name].dtype)

# The picture of the sweep from the same table.
script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "plot-sweep.py")
picture = os.path.join(work, "sweep.png")
subprocess.run([sys.executable, script, tidy, picture], check=True)
with open(picture, "rb") as f:
    assert f.read(8) == b"\x89PNG\r\n\x1a\n"
print("plot-sweep.py drew", picture)
shutil.rmtree(work)
