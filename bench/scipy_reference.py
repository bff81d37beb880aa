#!/usr/bin/python3
"""Times SciPy's curve_fit path of the fitting run on the plates of bench_fitting.cpp (same
generators, same plates), for comparison with that benchmark. Needs python3-scipy; not run
by the build or the tests.

    python3 bench/scipy_reference.py [cycles ...]   synthetic plate (default 60 cycles)
    python3 bench/scipy_reference.py --hard         plate with every fourth well hard
    python3 bench/scipy_reference.py --cfx WORKBOOK real CFX export, cycle length 30
"""
import math
import re
import sys
import time
import warnings
import xml.etree.ElementTree as ET
import zipfile

import numpy as np
from scipy.optimize import curve_fit

MASK = (1 << 64) - 1
CYCLE_SECONDS = 30.0


class Random:
    """splitmix64 with Box-Muller, as in bench_fitting.cpp."""

    def __init__(self, seed):
        self.state = seed

    def uniform(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z ^= z >> 31
        return (z >> 11) * 2.0 ** -53

    def normal(self):
        u1 = 1.0 - self.uniform()
        u2 = self.uniform()
        return math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)


def make_plate(cycles):
    rng = Random(20240611)
    time_axis = [CYCLE_SECONDS * (i + 1) for i in range(cycles)]
    wells = []
    for w in range(96):
        a1 = 2000 + 18000 * rng.uniform()
        k1 = 0.004 + 0.012 * rng.uniform()
        a2 = (0.2 + 0.4 * rng.uniform()) * a1
        k2 = k1 * (0.04 + 0.08 * rng.uniform())
        if w % 8 == 3:
            k2 = k1 / (1.3 + 0.4 * rng.uniform())
        if w % 8 == 6:
            k2 = 2e-6 + 3e-6 * rng.uniform()
        baseline = 500 + 1000 * rng.uniform()
        lag = CYCLE_SECONDS * (2 + math.floor(4 * rng.uniform()))
        sigma = 0.003 * (a1 + a2) + 5
        trace = []
        for t in time_axis:
            rise = 0.0
            if t >= lag:
                rise = a1 * (1 - math.exp(-k1 * (t - lag))) + a2 * (1 - math.exp(-k2 * (t - lag)))
            trace.append(baseline + rise + sigma * rng.normal())
        wells.append(trace)
    return time_axis, wells


def make_hard_plate():
    """make_plate(60) with every fourth well a straight rise with noise."""
    time_axis, wells = make_plate(60)
    rng = Random(20261218)
    for w in range(0, 96, 4):
        slope = 2 + 4 * rng.uniform()
        baseline = 500 + 1000 * rng.uniform()
        sigma = 10 + 10 * rng.uniform()
        wells[w] = [baseline + slope * t + sigma * rng.normal() for t in time_axis]
    return time_axis, wells


def cfx_columns(path):
    """The first sheet of a CFX export: column letters -> cell values (numbers or texts)."""
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
    with zipfile.ZipFile(path) as z:
        names = {n.replace("\\", "/").lower(): n for n in z.namelist()}
        strings = []
        if "xl/sharedstrings.xml" in names:
            root = ET.fromstring(z.read(names["xl/sharedstrings.xml"]))
            for si in root.findall("m:si", ns):
                strings.append("".join(t.text or "" for t in si.iter(f"{{{ns['m']}}}t")))
        sheet = ET.fromstring(z.read(names["xl/worksheets/sheet1.xml"]))
    columns = {}
    for c in sheet.iter(f"{{{ns['m']}}}c"):
        letters = re.match(r"[A-Z]+", c.get("r")).group(0)
        v = c.find("m:v", ns)
        if v is not None:
            columns.setdefault(letters, []).append(
                strings[int(v.text)] if c.get("t") == "s" else float(v.text))
    return columns


def cfx_plate(path, cycle_length=30):
    """The time axis and the traces (well key -> readings) of a CFX export."""
    columns = cfx_columns(path)
    time_axis = [c * cycle_length for c in columns["B"][1:]]
    traces = {col[0].strip(): [float(v) for v in col[1:]]
              for letters, col in columns.items() if letters not in ("A", "B")}
    return time_axis, traces


def double_exp_func(x, A1, k1, A2, k2, y0):
    return -A1 * np.exp(-k1 * x) - A2 * np.exp(-k2 * x) + y0


def single_exp_func(x, A1, k1, y0):
    return -A1 * np.exp(-k1 * x) + y0


def trim(y):
    for i in range(len(y) - 5):
        if y[i + 2] - y[i + 1] < y[i + 1] - y[i]:
            return y[i:]
    return y


def rate_guess(trimmed, trace, time_axis):
    A = trimmed[-1]
    target = A * 2 / 3 * 2 / 3
    best, turning = A, 1000.0
    for i, v in enumerate(trace):
        if abs(target - v) < best:
            best, turning = abs(target - v), time_axis[i]
    return A, 1 / turning


FIRST_CAP = 1200000000
# The second attempt's cap, 1.2e12, is more than lmdif's 32-bit counter holds (SciPy refuses
# it): the program runs it with the largest cap lmdif keeps, as here.
SECOND_CAP = 2**31 - 1 - 5


def fit(model, x, y, p0):
    try:
        return curve_fit(model, x, y, p0=p0, maxfev=FIRST_CAP)
    except RuntimeError:
        return curve_fit(model, x, y, p0=p0, maxfev=SECOND_CAP)


def fitting_run(time_axis, wells):
    t = np.array(time_axis)
    for trace in wells:
        y = np.array(trim(trace))
        x = t[-len(y):]
        A, k = rate_guess(y, trace, time_axis)
        with warnings.catch_warnings(record=True):
            fit(double_exp_func, x, y, [A * 2 / 3, k, A * 1 / 3, k / 10, A])
        fit(single_exp_func, x, y, [A * 2 / 3, k, A])


def time_runs(name, time_axis, wells, repeats=3):
    runs = []
    for _ in range(repeats):
        start = time.perf_counter()
        fitting_run(time_axis, wells)
        runs.append(time.perf_counter() - start)
    print(f"SciPy curve_fit run, {name}: {min(runs) * 1000:.1f} ms (best of {len(runs)})")


def main():
    warnings.simplefilter("ignore")
    if sys.argv[1:2] == ["--hard"]:
        time_runs("hard plate, 96 wells, 60 cycles", *make_hard_plate(), repeats=1)
        return
    if sys.argv[1:2] == ["--cfx"]:
        time_axis, traces = cfx_plate(sys.argv[2])
        time_runs(f"real CFX plate, {len(traces)} wells", time_axis, list(traces.values()),
                  repeats=1)
        return
    for cycles in [int(a) for a in sys.argv[1:]] or [60]:
        time_runs(f"96 wells, {cycles} cycles", *make_plate(cycles))


if __name__ == "__main__":
    main()
