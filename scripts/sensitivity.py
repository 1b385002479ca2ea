#!/usr/bin/python3
"""Morris elementary-effects screening of the model's parameters with
pellanor-batch: the effect of each parameter on the final mean energy and
on the number of days the young were fed.

Usage:
  sensitivity.py PELLANOR_BATCH OUT_DIR [--trajectories R] [--seed S] [--part K/N]
  sensitivity.py --analyse OUT_DIR

Each of R trajectories starts at a random point of a 4-level grid over the
ranges below (scaled to [0, 1]) and moves one parameter at a time by
2/3 of its range (Morris 1991), every parameter once, in random order:
k + 1 points per trajectory. Every point is one pellanor-batch record
with the same seed, so that differences come from the parameters, not
the random catches. --part K/N carries out only the K-th of N blocks of
the trajectories (for several machines) and writes
OUT_DIR/points-K-of-N.csv; without it all are carried out and analysed.
--analyse reads every points-*.csv of OUT_DIR and writes
OUT_DIR/sensitivity.md (the table) and OUT_DIR/sensitivity.png
(mu* against sigma, Campolongo et al. 2007).
"""
import concurrent.futures
import glob
import os
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd

# Parameter, field(s) it sets, low, high, whole number. "young_need"
# scales the daily food of all fifteen days.
PARAMETERS = [
    ("food1", 60, 180, False), ("food2", 4, 12, False),
    ("ingest1", 100, 300, True), ("ingest2", 100, 300, True),
    ("reach", 5000, 15000, True), ("sigmoid", 5, 15, True),
    ("cost", 0.045, 0.135, False), ("rest_cost", 0.035, 0.105, False),
    ("p1", 0.00125, 0.00375, False), ("p2", 0.001, 0.003, False),
    ("deficit", 500, 1500, True), ("hours", 8, 16, True), ("rest_hours", 8, 16, True),
    ("young_need", 0.5, 1.5, False),
]
DEFAULT_DAY_FOOD = [200 + 10 * d for d in range(15)]
LEVELS = 4
DELTA = LEVELS / (2 * (LEVELS - 1))  # 2/3 of the scaled range
# Each record: Runs repeats of Cycles days of seconds.
RUN = ["--set", "runs=10", "--set", "cycles=5", "--seed", "1"]


def trajectories(count, rng):
    k = len(PARAMETERS)
    grid = np.arange(LEVELS - LEVELS // 2) / (LEVELS - 1)  # starts from which +DELTA stays in [0, 1]
    result = []
    for _ in range(count):
        x = rng.choice(grid, size=k)
        points, moved = [x.copy()], [None]
        for i in rng.permutation(k):
            x = x.copy()
            x[i] += DELTA
            points.append(x)
            moved.append(i)
        result.append((points, moved))
    return result


def settings(x):
    args = []
    for (name, low, high, whole), u in zip(PARAMETERS, x):
        value = low + u * (high - low)
        if name == "young_need":
            for day, food in enumerate(DEFAULT_DAY_FOOD, 1):
                args += ["--set", f"day{day}={food * value:.10g}"]
            continue
        args += ["--set", f"{name}={round(value)}" if whole else f"{name}={value:.10g}"]
    return args


def outcome(batch, x):
    """Final mean energy (J) and mean days fed of one point."""
    with tempfile.TemporaryDirectory() as work:
        tidy = os.path.join(work, "t.csv")
        subprocess.run([batch, *RUN, *settings(x), "--quiet", "--jobs", "1", "--out", os.path.join(work, "o.csv"),
                        "--tidy", tidy], check=True)
        table = pd.read_csv(tidy)
    fed = table.assign(fed=table.young_fed_time.notna()).groupby("repeat_no").fed.sum().mean()
    return table.final_mean_energy_full_precision_J.iloc[0], fed


def carry_out(batch, out_dir, count, seed, part, parts):
    all_trajectories = trajectories(count, np.random.default_rng(seed))
    first, end = (part - 1) * count // parts, part * count // parts
    rows = []
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        for t in range(first, end):
            points, moved = all_trajectories[t]
            for step, (x, i) in enumerate(zip(points, moved)):
                jobs.append(((t, step, i, x), pool.submit(outcome, batch, x)))
        for (t, step, i, x), job in jobs:
            energy, fed = job.result()
            rows.append({"trajectory": t, "step": step, "moved": "" if i is None else PARAMETERS[i][0],
                         "final_mean_energy_J": energy, "days_fed": fed})
    os.makedirs(out_dir, exist_ok=True)
    pd.DataFrame(rows).to_csv(os.path.join(out_dir, f"points-{part}-of-{parts}.csv"), index=False)


def analyse(out_dir):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    points = pd.concat(pd.read_csv(f, keep_default_na=False) for f in sorted(glob.glob(os.path.join(out_dir, "points-*.csv"))))
    points = points.sort_values(["trajectory", "step"])
    effects = []
    for _, path in points.groupby("trajectory"):
        for output in ("final_mean_energy_J", "days_fed"):
            y = path[output].to_numpy()
            for step in range(1, len(path)):
                effects.append({"parameter": path["moved"].iloc[step], "output": output,
                                "effect": (y[step] - y[step - 1]) / DELTA})
    effects = pd.DataFrame(effects)
    summary = effects.groupby(["output", "parameter"]).effect.agg(
        mu_star=lambda e: np.abs(e).mean(), mu="mean", sigma=lambda e: e.std(ddof=1)).reset_index()
    order = [p[0] for p in PARAMETERS]
    trajectories_done = points["trajectory"].nunique()

    lines = [f"Morris elementary effects: {trajectories_done} trajectories of {len(PARAMETERS) + 1} points, "
             f"{LEVELS} levels, step {DELTA:.3g} of each range; each point Runs = 10, Cycles = 5, seconds, seed 1. "
             "Effects are per whole range of the parameter: J for the final mean energy, days (mean over the "
             "repeats) for the days the young were fed.", "",
             "| Parameter | Range | μ* energy (J) | μ energy (J) | σ energy (J) | μ* days fed | μ days fed | σ days fed |",
             "|---|---|---|---|---|---|---|---|"]
    table = summary.pivot(index="parameter", columns="output")
    ranked = sorted(order, key=lambda p: -table.loc[p, ("mu_star", "final_mean_energy_J")])
    for name in ranked:
        low, high = next((lo, hi) for n, lo, hi, _ in PARAMETERS if n == name)
        cells = [f"{table.loc[name, (s, o)]:.4g}" for o in ("final_mean_energy_J", "days_fed")
                 for s in ("mu_star", "mu", "sigma")]
        lines.append(f"| `{name}` | {low:g} – {high:g} | " + " | ".join(cells) + " |")
    with open(os.path.join(out_dir, "sensitivity.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")

    fig, axes = plt.subplots(1, 2, figsize=(12, 5.2), dpi=100)
    for ax, (output, label) in zip(axes, [("final_mean_energy_J", "final mean energy (J)"),
                                         ("days_fed", "days the young were fed")]):
        part = summary[summary.output == output]
        ax.scatter(part.mu_star, part.sigma, color="tab:blue")
        for _, row in part.iterrows():
            ax.annotate(row.parameter, (row.mu_star, row.sigma), fontsize=8, xytext=(3, 3),
                        textcoords="offset points")
        top = max(part.mu_star.max(), part.sigma.max()) * 1.1 or 1
        ax.plot([0, top], [0, top], color="grey", linewidth=0.8, linestyle="--")
        ax.set_xlabel(f"μ* (mean |elementary effect|) on {label}")
        ax.set_ylabel("σ (spread of the elementary effects)")
        ax.set_title(f"Morris screening: {label}", fontsize=10)
        ax.grid(True, alpha=0.3)
    fig.suptitle(f"{trajectories_done} trajectories; dashed line σ = μ*", fontsize=9)
    fig.tight_layout()
    fig.savefig(os.path.join(out_dir, "sensitivity.png"))


def main(argv):
    if len(argv) == 3 and argv[1] == "--analyse":
        analyse(argv[2])
        return 0
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    batch, out_dir = os.path.abspath(argv[1]), argv[2]
    options = dict(zip(argv[3::2], argv[4::2]))
    count = int(options.pop("--trajectories", 10))
    seed = int(options.pop("--seed", 1))
    part, parts = map(int, options.pop("--part", "1/1").split("/"))
    if options or not 1 <= part <= parts:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    carry_out(batch, out_dir, count, seed, part, parts)
    if parts == 1:
        analyse(out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
