#!/usr/bin/env python3
"""Writes calibration_plate.hpp: a synthetic plate of fit records and the amounts that the
calculation must give for it, computed here independently of the C++ code (standard library
only). Run once by hand when the plate changes; the tests never run it.

    python3 tests/engine/make_calibration_plate.py > tests/engine/calibration_plate.hpp
"""
import random
import statistics

AVERAGE_K2 = 0.0042
rng = random.Random(20261218)


def well(key, a1, rise, amount=None, whole=False, **changes):
    k2 = AVERAGE_K2 * rng.uniform(0.8, 1.2)
    w = {
        "key": key, "amount": amount, "whole": whole,
        "p": [a1, rng.uniform(0.03, 0.08), rng.uniform(20, 60), k2, rng.uniform(800, 1500)],
        "rise": rise, "single": False, "excluded": False,
    }
    w["se"] = [abs(v) * rng.uniform(0.005, 0.05) for v in w["p"]]
    for name, value in changes.items():
        if name in ("single", "excluded"):
            w[name] = value
        elif name.startswith("se_"):
            w["se"][int(name[3:])] = value
        else:
            w["p"][int(name[1:])] = value
    return w


def plate():
    true_slope, true_intercept = 37.25, 4.5
    wells = []
    amounts = [(0.5, False), (1, True), (2, True), (4.0, False), (8, True), (16, True)]
    for n, (amount, whole) in enumerate(amounts):
        a1 = true_slope * amount + true_intercept + rng.uniform(-3, 3)
        wells.append(well(f"A{n + 1}", a1, a1 * 1.6 + 20, amount, whole))
    wells.append(well("A7", 200.0, 340.0, 3, True, excluded=True))        # the user's outlier
    wells.append(well("A8", 150.0, 260.0, 2.5, False, p1=0.05, p3=0.047))  # equal rates
    wells.append(well("A9", 120.0, 210.0, 32, True, single=True))        # single model
    for n in range(16):
        a1 = rng.uniform(-10, 650)
        wells.append(well(f"B{n + 1}" if n < 12 else f"C{n - 11}", a1, abs(a1) * 1.6 + 20))
    by_key = {w["key"]: w for w in wells}
    by_key["B2"]["single"] = True
    by_key["B3"]["p"][0] = -4.0
    by_key["B4"]["rise"] = 15.0                      # empty well
    by_key["B5"]["se"][2] = by_key["B5"]["p"][2] * 3  # parameter error only
    by_key["B6"]["p"][0] = 1.0                       # below the intercept
    by_key["B6"]["rise"] = 900.0
    by_key["B7"]["p"][1] = AVERAGE_K2 * 1.5          # fast rate too slow
    by_key["B8"]["se"][0] = by_key["B8"]["p"][0] * 1.2
    return wells


def std_error_fails(w, i):
    return w["se"][i] > w["p"][i]


def screen(w):
    a1, k1, _, k2, _ = w["p"]
    return not (w["single"] or k1 / k2 < 1.1 or k1 / AVERAGE_K2 < 2 or a1 < 0
                or w["excluded"] or std_error_fails(w, 0))


def expected(wells):
    effective = [w for w in wells if w["amount"] is not None and screen(w)]
    x = [float(w["amount"]) for w in effective]
    y = [w["p"][0] for w in effective]
    slope, intercept = statistics.linear_regression(x, y)
    r = statistics.correlation(x, y)
    low, high = min(x), max(x)
    reference = next(w for w in effective if w["amount"] == low)["rise"]
    results, outside = [], []
    for w in wells:
        a1, k1, _, k2, _ = w["p"]
        failed = (w["single"] or k1 / k2 < 1.1 or k1 / AVERAGE_K2 < 2 or a1 < 0
                  or std_error_fails(w, 0) or w["rise"] < reference / 2)
        if w["amount"] is not None:
            result = float(w["amount"])
        elif failed:
            result = None
        else:
            result = (a1 - intercept) / slope
            if result < 0:
                result = None
        results.append(result)
        if result is not None and (result < low or result > high):
            outside.append(w["key"])
    return slope, intercept, r * r, low, high, results, outside


def cpp(v):
    return repr(float(v))


def main():
    wells = plate()
    slope, intercept, r2, low, high, results, outside = expected(wells)
    print("// Written by make_calibration_plate.py; do not edit by hand.")
    print("#pragma once\n\nnamespace calibration_plate {\n")
    print(f"inline constexpr double kAverageK2 = {cpp(AVERAGE_K2)};")
    print(f"inline constexpr double kSlope = {cpp(slope)};")
    print(f"inline constexpr double kIntercept = {cpp(intercept)};")
    print(f"inline constexpr double kR2 = {cpp(r2)};")
    print(f"inline constexpr double kMinCal = {cpp(low)};")
    print(f"inline constexpr double kMaxCal = {cpp(high)};\n")
    print("struct Well {\n    const char* key;\n    bool calibration;\n    double amount;\n"
          "    bool whole;\n    bool single;\n    bool excluded;\n    double params[5];\n"
          "    double standard_errors[5];\n    double rise;\n"
          "    bool marked;  // expected: the failure mark\n    double result;\n"
          "    bool outside_range;\n};\n")
    print("// clang-format off")
    print("inline constexpr Well kWells[] = {")
    for w, result in zip(wells, results):
        calibration = w["amount"] is not None
        fields = [
            f'"{w["key"]}"', str(calibration).lower(),
            cpp(w["amount"] if calibration else 0), str(w["whole"]).lower(),
            str(w["single"]).lower(), str(w["excluded"]).lower(),
            "{" + ", ".join(cpp(v) for v in w["p"]) + "}",
            "{" + ", ".join(cpp(v) for v in w["se"]) + "}",
            cpp(w["rise"]), str(result is None).lower(),
            cpp(result if result is not None else 0), str(w["key"] in outside).lower(),
        ]
        print("    {" + ", ".join(fields) + "},")
    print("};")
    print("// clang-format on\n\n}  // namespace calibration_plate")


if __name__ == "__main__":
    main()
