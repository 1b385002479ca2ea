#!/usr/bin/python3
"""Draws a sweep from a tidy table of pellanor-batch: the mean end-of-day
energy on each day for each value of the swept field, with a band from the
lowest to the highest energy among the repeats.

Usage: scripts/plot-sweep.py TIDY.csv OUT.png

The swept field is the field whose text varies across the records (the
first such column when several vary; the others are pooled).
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import pandas as pd  # noqa: E402

UNIT_NAMES = {"s": "s", "m": "min", "h": "h"}


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    table = pd.read_csv(argv[1], dtype={"time_unit": str}, keep_default_na=False, na_values=[])
    columns = list(table.columns)
    fields = columns[columns.index("time_unit") + 1:columns.index("repeat_no")]
    swept = [f for f in fields if table[f].astype(str).nunique() > 1]
    if not swept:
        print("plot-sweep: no field varies across the records of " + argv[1], file=sys.stderr)
        return 1
    field = swept[0]
    energy = pd.to_numeric(table["end_of_day_energy_J"], errors="coerce")
    table = table.assign(energy=energy, value=table[field].astype(str))
    repeats = table["repeat_no"].nunique()
    # Values in their numeric order when they are numbers.
    values = list(dict.fromkeys(table["value"]))
    try:
        values.sort(key=float)
    except ValueError:
        pass

    fig, ax = plt.subplots(figsize=(9, 5.5), dpi=110)
    colours = plt.cm.viridis([i / max(len(values) - 1, 1) for i in range(len(values))])
    for value, colour in zip(values, colours):
        per_day = table[table["value"] == value].groupby("day")["energy"]
        mean, low, high = per_day.mean(), per_day.min(), per_day.max()
        ax.fill_between(mean.index, low, high, color=colour, alpha=0.18, linewidth=0)
        ax.plot(mean.index, mean, color=colour, marker="o", markersize=3.5, label=value)
    ax.axhline(0, color="grey", linewidth=0.8)
    unit = UNIT_NAMES.get(str(table["time_unit"].iloc[0]), "?")
    ax.set_xlabel("Day")
    ax.set_ylabel("End-of-day energy (J)")
    ax.set_title(f"End-of-day energy in a sweep of {field}\n"
                 f"line: mean over the {repeats} repeats; band: lowest to highest repeat; "
                 f"time step 1 {unit}", fontsize=10)
    ax.xaxis.get_major_locator().set_params(integer=True)
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=8, title=f"{field}\n(line: mean, band: min–max)", title_fontsize=8)
    fig.tight_layout()
    fig.savefig(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
