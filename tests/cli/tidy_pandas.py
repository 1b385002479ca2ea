"""The tidy table as an analysis tool reads it: pandas finds one row per
record, repeat and day with numeric columns, and every value agrees with
the export file of the same batch (which writes 6 significant digits).

Usage: tidy_pandas.py PELLANOR_BATCH
"""
import os
import subprocess
import sys
import shutil
import tempfile

import pandas as pd

batch = sys.argv[1]
work = tempfile.mkdtemp()
export = os.path.join(work, "out.csv")
tidy = os.path.join(work, "tidy.csv")
subprocess.run([batch, "--seed", "3", "--set", "runs=3", "--set", "cycles=4",
                "--set", "day2=1,500", "--sweep", "p1=0.002,0.003", "--range", "food1=100:140:20",
                "--out", export, "--tidy", tidy], check=True, stderr=subprocess.DEVNULL)

table = pd.read_csv(tidy)
records, repeats, days = 6, 3, 4
assert len(table) == records * repeats * days, len(table)
for column in ["record", "seed", "repeat", "day"]:
    assert table[column].dtype == "int64", (column, table[column].dtype)
# Times are whole numbers of time steps, written without a decimal point.
for column in ["equilibrium_time", "chick_fed_time", "foraging_food_energy_value_J_tb"]:
    assert table[column].dtype in ("int64", "float64"), (column, table[column].dtype)
for column in ["end_of_day_energy_J", "final_mean_energy_J", "foraging_catch_probability_tb"]:
    assert table[column].dtype == "float64", (column, table[column].dtype)
assert table["time_unit"].dtype == object and set(table["time_unit"]) == {"s"}
# A text with a comma comes back whole.
assert set(table["foraging_day2_tb"]) == {"1,500"}, set(table["foraging_day2_tb"])
assert list(table["record"].unique()) == list(range(records))
assert list(table["seed"].unique()) == [3 + k for k in range(records)]
assert sorted(table["foraging_food_energy_value_J_tb"].unique()) == [100, 120, 140]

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
for (record, repeat), group in table.groupby(["record", "repeat"]):
    cells, fed = export_rows[record * repeats + repeat - 1]
    group = group.sort_values("day")
    for d, row in enumerate(group.itertuples()):
        assert row.day == d + 1
        # The export writes %g: the tidy value printed so must be the same.
        assert "%g" % row.equilibrium_time == cells[2 * d], (row, cells)
        assert "%g" % row.end_of_day_energy_J == cells[2 * d + 1], (row, cells)
        assert "%g" % row.chick_fed_time == fed[d], (row, fed)
        checked += 1
    # The export's mean is the two-decimal text of the full-precision mean.
    mean = group["final_mean_energy_J"].iloc[0]
    assert abs(means[record] - mean) < 0.01, (means[record], mean)
assert checked == records * repeats * days
print("tidy table of", len(table), "rows agrees with the export file")

# The picture of the sweep from the same table.
script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "plot-sweep.py")
picture = os.path.join(work, "sweep.png")
subprocess.run([sys.executable, script, tidy, picture], check=True)
with open(picture, "rb") as f:
    assert f.read(8) == b"\x89PNG\r\n\x1a\n"
print("plot-sweep.py drew", picture)
shutil.rmtree(work)
