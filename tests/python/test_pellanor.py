"""The Python module against the batch tool: the same records give the same
tidy table, export file, manifest and plots; runs in two threads keep to
their own; Ctrl-C, warnings and usage errors reach Python as they should.

Run by CTest with PELLANOR_BATCH naming the batch tool and PYTHONPATH the
module's folder.
"""
import _thread
import contextlib
import gc
import os
import subprocess
import threading
import time
import warnings

import numpy as np
import pandas as pd
import pytest
from PIL import Image

import pellanor

BATCH = os.environ["PELLANOR_BATCH"]


def batch_arguments(set={}, sweep={}, unit="s", seed=1, thickness=1):
    """The batch tool's options for the module's arguments, as a user would write them."""
    args = []
    for name, value in set.items():
        args += ["--set", f"{name}={value}"]
    args += ["--unit", unit, "--seed", str(seed)]
    for name, values in sweep.items():
        args += ["--sweep", f"{name}=" + ",".join(str(v) for v in values)]
    return args + ["--thickness", str(thickness)]


def run_batch(tmp_path, args, plot=False):
    """Runs the batch tool into tmp_path; its files by kind."""
    files = {"export": tmp_path / "out.csv", "tidy": tmp_path / "out-tidy.csv", "manifest": tmp_path / "out.json"}
    names = ["--out", str(files["export"]), "--tidy", str(files["tidy"])]
    if plot:
        files["plot"] = tmp_path / "plot.png"
        names += ["--plot", str(files["plot"])]
    names += ["--manifest", str(files["manifest"])]
    subprocess.run([BATCH, *args, *names, "--quiet"], check=True, capture_output=True)
    return files


def batch_error(args):
    """The batch tool's message for a usage error."""
    done = subprocess.run([BATCH, *args, "--out", "never.csv"], capture_output=True, text=True)
    assert done.returncode == 2, done.stderr
    message = done.stderr.strip()
    assert message.startswith("pellanor-batch: ") and message.endswith(" (see --help)"), message
    return message[len("pellanor-batch: "):-len(" (see --help)")]


def read_tidy(path):
    # The module's table holds the model's doubles exactly; pandas' default
    # float parser may be a unit in the last place off.
    return pd.read_csv(path, float_precision="round_trip")


HOSTILE = 'x,"y"\r\n\u00e9'
PARAMETER_SETS = {
    "hours": dict(set={"runs": 3, "cycles": 4, "deficit": 20, "day2": "1,500"}, unit="h", seed=7),
    "minutes": dict(set={"runs": 2, "cycles": 3, "hours": 3, "reach": "30", "p1": 0.02}, unit="m", seed=4294967295),
    "seconds": dict(set={"foraging_repeats_tb": 2, "cycles": 2}, unit="s", seed=0),
    "sweep": dict(set={"runs": 2, "cycles": 2}, sweep={"p1": [0.001, 0.0025], "food1": [100, 140, 0]}, unit="m", seed=3),
    # A text that reads as no number (its fallback is used) and needs quoting.
    "hostile": dict(set={"runs": 2, "cycles": 2, "food2": HOSTILE, "hours": " 3 "}, unit="h", seed=11),
}
PLOTTED = {"hours", "sweep"}


@pytest.mark.parametrize("name", PARAMETER_SETS)
def test_same_files_as_the_batch_tool(tmp_path, name):
    kwargs = PARAMETER_SETS[name]
    plot = name in PLOTTED
    with pytest.warns(UserWarning) if name == "hostile" else _no_warning():
        result = pellanor.run(**kwargs, plot=plot, jobs=3)
    files = run_batch(tmp_path, batch_arguments(**kwargs), plot)

    expected = read_tidy(files["tidy"])
    assert list(result.tidy.columns) == list(expected.columns)
    assert result.tidy.equals(expected), (result.tidy.compare(expected) if result.tidy.shape == expected.shape
                                          else result.tidy.shape)

    result.export(str(tmp_path / "module.csv"))
    assert (tmp_path / "module.csv").read_bytes() == files["export"].read_bytes()
    result.manifest(str(files["manifest"]) + ".module", export=str(files["export"]), tidy=str(files["tidy"]),
                    plot=str(files.get("plot", "")) or None)
    # The manifest names itself on its command line: the same file name.
    module_manifest = (tmp_path / "out.json.module").read_bytes().replace(b"out.json.module", b"out.json")
    assert module_manifest == files["manifest"].read_bytes()

    records = len(result)
    assert result.seeds == [(kwargs["seed"] + k) % 2**32 for k in range(records)]
    # The export writes the mean cut to two decimals, in 6 digits.
    export_means = [float(line.split(",")[-1]) for line in files["export"].read_bytes().decode().split("\r\n")
                    if line.startswith("Final mean energy J,")]
    assert len(export_means) == records
    for mean, written in zip(result.final_means, export_means):
        assert abs(mean - written) <= max(0.01, abs(mean) * 1e-5)
    table = result.tidy
    for k in range(records):
        arrays = result.arrays(k)
        rows = table[table["record"] == k]
        runs, cycles = rows["repeat_no"].max(), rows["day"].max()
        for column, values in arrays.items():
            assert values.shape == (runs, cycles) and not values.flags.writeable
            cells = rows[column].fillna(0).to_numpy().reshape(runs, cycles)
            assert np.array_equal(values, cells), column
        if plot:
            png = np.asarray(Image.open(plot_file(files["plot"], k, records)).convert("RGB"))
            assert np.array_equal(result.plot_rgb(k), png)
            assert result.plot(k).shape == (800, 1900, 3) and result.plot(k).dtype == np.uint8
            assert np.array_equal(result.plot(k), png[:, :, ::-1])


def test_module_manifest_replays(tmp_path):
    result = pellanor.run(**PARAMETER_SETS["sweep"], plot=True)
    manifest = tmp_path / "m.json"
    result.manifest(str(manifest))
    done = subprocess.run([BATCH, "replay", str(manifest)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr


def plot_file(path, k, records):
    return path if records == 1 else path.with_name(f"{path.stem}_{k + 1}{path.suffix}")


@contextlib.contextmanager
def _no_warning():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        yield


def test_arrays_keep_their_result_alive():
    arrays = pellanor.run(set={"runs": 2, "cycles": 3}).arrays(0)
    kept = arrays["end_of_day_energy_J"].copy()
    del arrays["equilibrium_time"]
    gc.collect()
    pellanor.run(set={"runs": 2, "cycles": 3}, seed=99)
    assert np.array_equal(arrays["end_of_day_energy_J"], kept)


def test_two_threads_at_once_get_their_own_records():
    kwargs = [dict(set={"runs": 2, "cycles": 2}, sweep={"p1": [0.001, 0.002, 0.003, 0.004]}, seed=s, jobs=2)
              for s in (1, 500)]
    alone = [pellanor.run(**k) for k in kwargs]
    together = [None, None]

    def work(i):
        together[i] = pellanor.run(**kwargs[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, together):
        assert b.seeds == a.seeds and b.final_means == a.final_means
        assert b.tidy.equals(a.tidy)
    assert together[0].final_means != together[1].final_means


def test_ctrl_c_raises_keyboard_interrupt_between_records():
    # 150 records of three default days: some five seconds of work, cut short.
    sweep = {"p1": [0.001 + i * 1e-5 for i in range(150)]}
    timer = threading.Timer(0.3, _thread.interrupt_main)
    start = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        pellanor.run(set={"cycles": 3}, sweep=sweep, jobs=1)
    assert time.monotonic() - start < 2.0
    timer.join()
    # The module works on afterwards.
    assert len(pellanor.run(set={"runs": 2, "cycles": 1})) == 1


@pytest.mark.parametrize("kwargs", [
    dict(set={"nosuch": 1}),
    dict(sweep={"runs": [1, 2]}),
    dict(sweep={"cycles": [1, 2]}),
    dict(sweep={"p1": list(range(216)), "p2": list(range(216)), "food1": list(range(216)), "food2": list(range(216))}),
    dict(unit="x"),
    dict(seed=-1),
    dict(seed=2**32),
    dict(thickness=0),
])
def test_usage_errors_are_the_batch_tools(kwargs):
    with pytest.raises(ValueError) as error:
        pellanor.run(**kwargs)
    assert str(error.value) == batch_error(batch_arguments(**kwargs))


def test_jobs_and_values_are_checked():
    with pytest.raises(ValueError) as error:
        pellanor.run(jobs=0)
    assert str(error.value) == batch_error(["--jobs", "0"])
    with pytest.raises(ValueError, match="comma"):
        pellanor.run(sweep={"day2": ["1,5"]})
    with pytest.raises(TypeError):
        pellanor.run(set={"runs": True})


def test_a_text_that_does_not_read_warns_naming_its_field():
    with pytest.warns(UserWarning, match=r"food2 \(foraging_food_energy_value2_J_tb\).*this run used") as caught:
        pellanor.run(set={"runs": 2, "cycles": 1, "food2": "lots"}, sweep={"p1": [0.001, 0.002]})
    assert len(caught) == 1  # once for the field and text, not per record


def test_a_record_that_fails_raises_with_the_batch_tools_message(tmp_path):
    with pytest.raises(RuntimeError) as error:
        pellanor.run(set={"runs": 2, "cycles": 1, "day1": "none"})
    done = subprocess.run([BATCH, "--set", "runs=2", "--set", "cycles=1", "--set", "day1=none", "--seed", "1",
                           "--out", str(tmp_path / "x.csv"), "--quiet"], capture_output=True, text=True)
    assert done.returncode == 1
    assert "pellanor-batch: " + str(error.value) == done.stderr.strip()


def test_fields_list_every_field():
    fields = pellanor.fields()
    by_short = {f["short_name"]: f for f in fields if f["short_name"]}
    assert by_short["runs"]["control_name"] == "foraging_repeats_tb"
    assert set(fields[0]) == {"short_name", "control_name", "label", "default", "unit"}
    assert len({f["control_name"] for f in fields}) == len(fields)


def test_plots_need_plot_true():
    result = pellanor.run(set={"runs": 2, "cycles": 1})
    with pytest.raises(ValueError):
        result.plot(0)
    with pytest.raises(IndexError):
        result.arrays(1)


def test_numbers_are_written_as_the_fields_read_them():
    # A float that is a whole number reads in an integer field; 1e+05 would not.
    with _no_warning():
        given = pellanor.run(set={"runs": 2, "cycles": 1, "deficit": 100000.0, "p1": 0.0025})
    written = pellanor.run(set={"runs": 2, "cycles": 1, "deficit": "100000", "p1": "0.0025"})
    assert given.final_means == written.final_means
    assert given.tidy.equals(written.tidy)


def test_the_names_the_manifest_gives_are_not_files_to_check(tmp_path, monkeypatch):
    # Nothing is written by run: a folder under the default export name is no error.
    monkeypatch.chdir(tmp_path)
    (tmp_path / "pellanor.csv").mkdir()
    assert len(pellanor.run(set={"runs": 2, "cycles": 1}, plot=True)) == 1
