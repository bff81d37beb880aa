#!/usr/bin/env python3
"""Writes the example plate in the three export layouts, and its calibration layout.

The plate: 60 readings 30 s apart. Every well starts with a short lag phase whose
increments grow, then rises in a fast and a slow phase towards its plateau. The fast
phase's amplitude grows in proportion to the well's dNTP amount. Columns 1 and 2, rows A
to F, hold the calibration wells (2 to 12 pmol, in duplicate); H11 and H12 hold no dNTP.

Run once with Debian's python3-openpyxl and python3-numpy; the outputs are committed.
"""
import json
import os

import numpy as np
import openpyxl

CYCLES = 60
CYCLE_SECONDS = 30
TURN = 3  # reading index at which the lag phase ends
ROWS = "ABCDEFGH"
HERE = os.path.dirname(os.path.abspath(__file__))

rng = np.random.default_rng(20261218)
wells = [f"{r}{c}" for r in ROWS for c in range(1, 13)]
calibration = {f"{r}{c}": float(2 * (i + 1)) for i, r in enumerate(ROWS[:6]) for c in (1, 2)}


def amount_of(well):
    if well in calibration:
        return calibration[well]
    if well in ("H11", "H12"):
        return 0.0
    return float(rng.uniform(1.5, 11.5))


def trace(amount, rng, cycles=CYCLES):
    """A well's readings: a lag, then a fast phase whose amplitude follows the amount."""
    t = CYCLE_SECONDS * np.arange(1, cycles + 1, dtype=float)
    k1 = 0.004 * rng.uniform(0.95, 1.05)
    k2 = 0.0004 * rng.uniform(0.9, 1.1)
    a1 = 150.0 * amount + 20.0 if amount > 0 else 5.0
    a2 = 800.0 if amount > 0 else 100.0
    y0 = 500.0 + a1 + a2
    y = y0 - a1 * np.exp(-k1 * t) - a2 * np.exp(-k2 * t)
    y[TURN + 1:] += rng.normal(0.0, 0.5, cycles - TURN - 1)
    # Lag phase: increments that grow up to the first increment of the rise.
    first = y[TURN + 1] - y[TURN]
    for i in range(TURN - 1, -1, -1):
        y[i] = y[i + 1] - first * (0.3 + 0.7 * i / TURN)
    return [round(v, 3) for v in y]


def write_cfx(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "FAM"
    ws.cell(1, 2, "Cycle")
    for j, w in enumerate(wells):
        ws.cell(1, 3 + j, w)
    for i in range(CYCLES):
        ws.cell(2 + i, 2, i + 1)
        for j, w in enumerate(wells):
            ws.cell(2 + i, 3 + j, traces[w][i])
    wb.save(path)


def write_aria(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Amplification Plots"
    ws.cell(1, 1, "Amplification Plots")
    ws.cell(2, 1, "Well")
    ws.cell(2, 2, "Cycle")
    ws.cell(2, 3, "Fluorescence (R)")
    for k, w in enumerate(wells):
        start = 3 + k * (CYCLES + 2)
        ws.cell(start, 1, f"{w}, Sample {k + 1}")
        for i in range(CYCLES):
            ws.cell(start + 1 + i, 2, i + 1)
            ws.cell(start + 1 + i, 3, traces[w][i])
    wb.save(path)


def write_quantstudio(path):
    wb = openpyxl.Workbook()
    info = wb.active
    info.title = "Results"
    info.cell(1, 1, "Block Type")
    info.cell(1, 2, "96-Well Block")
    ws = wb.create_sheet("Multicomponent Data")
    ws.cell(1, 1, "Experiment Name")
    ws.cell(1, 2, "example plate")
    write_cycle_groups(ws, 3, wells, traces, CYCLES)
    wb.save(path)


def write_cycle_groups(ws, header, wells, traces, cycles):
    """The QuantStudio heading row in row `header`, then one group of rows per cycle: Well,
    Well Position, Cycle, FAM, ROX. A well without a trace gets empty FAM cells."""
    for col, name in enumerate(["Well", "Well Position", "Cycle", "FAM", "ROX"], start=1):
        ws.cell(header, col, name)
    row = header + 1
    for i in range(cycles):
        for n, w in enumerate(wells):
            ws.cell(row, 1, n + 1)
            ws.cell(row, 2, w)
            ws.cell(row, 3, i + 1)
            if w in traces:
                ws.cell(row, 4, traces[w][i])
            ws.cell(row, 5, 3000.0)
            row += 1


if __name__ == "__main__":
    traces = {w: trace(amount_of(w), rng) for w in wells}
    write_cfx(os.path.join(HERE, "cfx_plate.xlsx"))
    write_aria(os.path.join(HERE, "ariamx_plate.xlsx"))
    write_quantstudio(os.path.join(HERE, "quantstudio_plate.xlsx"))
    with open(os.path.join(HERE, "calibration.calib"), "w") as f:
        f.write(json.dumps(calibration))
