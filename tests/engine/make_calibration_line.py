#!/usr/bin/python3
"""Writes the tables that the calibration line and its uncertainty are checked against. Run by
hand (needs python3-numpy, python3-scipy, python3-statsmodels and python3-mpmath); the tests
read only the committed tables.

    make_calibration_line.py    tests/fixtures/calibration/calibration_line.txt
                                tests/fixtures/fitting/numpy_sum.txt

calibration_line.txt
    plate NAME           a calibration: amounts x, amplitudes y
    line                 scipy.stats.linregress: slope, intercept, rvalue, rvalue ** 2
    sample KEY           an amplitude y0, its amount (y0 - intercept) / slope, then the
                         standard error and 95 % interval of the amount from statsmodels' OLS
                         (the prediction error of a new reading at x0, divided by the slope) and
                         the exact t quantile; absent for lines of two points
    t                    degrees of freedom, probability, scipy.stats.t.ppf (good to about
                         1e-9 relative: cephes' inverse incomplete beta), and the quantile that
                         mpmath finds at 40 digits
numpy_sum.txt
    values               1000 numbers of widely different sizes and both signs
    sum N                np.sum of the first N of them, for N = 1 ... 1000
"""
import os

import mpmath
import numpy as np
import statsmodels.api as sm
from scipy import stats

HERE = os.path.dirname(os.path.abspath(__file__))
rng = np.random.default_rng(20261218)


def numbers(values):
    return " ".join(repr(float(v)) for v in values)


def noisy_line(amounts, slope, intercept, noise):
    x = np.array(amounts, dtype=float)
    return x, slope * x + intercept + noise * rng.normal(size=len(x))


def plates():
    """Calibrations of the sizes and shapes a plate gives: replicates, uneven levels, a few
    points, many points, a poor fit, a falling line, two points."""
    out = {}
    levels = [0.5, 1, 2, 4, 8, 16]
    out["duplicates"] = noisy_line([a for a in levels for _ in (0, 1)], 37.25, 4.5, 3.0)
    out["triplicates"] = noisy_line([a for a in [0.25, 0.75, 1.5, 3.0, 6.0] for _ in range(3)],
                                    1234.5, -7.9, 40.0)
    out["three_wells"] = noisy_line([2, 6, 12], 811.0, 150.0, 25.0)
    out["uneven"] = noisy_line(list(rng.uniform(0.1, 20.0, size=11)), 98.7, 33.3, 9.0)
    out["poor_fit"] = noisy_line([1, 2, 3, 4, 5, 6, 7, 8], 10.0, 5.0, 12.0)
    out["falling"] = noisy_line([1, 2, 4, 8, 16, 32, 1, 2, 4], -55.5, 2000.0, 20.0)
    out["large_amplitudes"] = noisy_line([a for a in levels for _ in range(4)], 3.3e5, -7.9e3,
                                         2.0e3)
    out["plate_96"] = noisy_line(list(np.repeat([0.1, 0.3, 1, 3, 10, 30], 16)), 441.0, 18.0,
                                 30.0)
    out["plate_384"] = noisy_line(list(rng.uniform(0.05, 40.0, size=384)), 77.7, 123.0, 50.0)
    out["two_wells"] = (np.array([2.0, 10.0]), np.array([90.5, 400.25]))
    return out


def exact_quantile(p, df):
    """Student's t quantile to 40 digits, rounded to a double."""
    mpmath.mp.dps = 40
    df = mpmath.mpf(df)
    tail = mpmath.mpf(1 - p) if p > 0.5 else mpmath.mpf(p)
    f = lambda t: mpmath.betainc(df / 2, 0.5, 0, df / (df + t * t), regularized=True) / 2 - tail
    t = mpmath.findroot(f, abs(stats.t.ppf(p, float(df))))
    return float(t if p > 0.5 else -t)


def uncertainty(x, y, y0, line):
    """se and 95 % interval of the amount read from the line at amplitude y0, by statsmodels."""
    fit = sm.OLS(y, sm.add_constant(x)).fit()
    x0 = (y0 - line.intercept) / line.slope
    prediction = fit.get_prediction(np.array([[1.0, x0]]))
    se_obs = float(np.sqrt(prediction.var_pred_mean[0] + fit.scale))
    se = se_obs / abs(line.slope)
    t = exact_quantile(0.975, len(x) - 2)
    return x0, [se, x0 - t * se, x0 + t * se]


def calibration_lines():
    lines = ["# plate: amounts x, amplitudes y; line: slope intercept r r^2 (linregress);"
             " sample: y0 x0 [se low high]; t: df p scipy exact"]
    for name, (x, y) in plates().items():
        line = stats.linregress(x, y)
        lines += [f"plate {name}", "x " + numbers(x), "y " + numbers(y),
                  "line " + numbers([line.slope, line.intercept, line.rvalue, line.rvalue ** 2])]
        lo, hi = min(y), max(y)
        for i, y0 in enumerate([lo, (lo + hi) / 2, hi, float(np.mean(y)), hi + (hi - lo) / 3]):
            if len(x) > 2:
                x0, extra = uncertainty(x, y, y0, line)
            else:
                x0, extra = (y0 - line.intercept) / line.slope, []
            lines.append(f"sample S{i + 1} " + numbers([y0, x0] + extra))
    for df in list(range(1, 41)) + [50, 60, 94, 100, 200, 382, 1000, 10000]:
        for p in ([0.975] if df > 40 else [0.975, 0.6, 0.9, 0.995, 0.025]):
            lines.append("t " + numbers([df, p, stats.t.ppf(p, df), exact_quantile(p, df)]))
    return lines


def numpy_sums():
    values = rng.normal(size=1000) * 10.0 ** rng.uniform(-6, 6, size=1000)
    lines = ["# values; sum N: np.sum of the first N values", "values " + numbers(values)]
    for n in range(1, 1001):
        lines.append(f"sum {n} " + repr(float(np.sum(values[:n]))))
    return lines


def write(path, lines):
    with open(os.path.join(HERE, path), "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    write("../fixtures/calibration/calibration_line.txt", calibration_lines())
    write("../fixtures/fitting/numpy_sum.txt", numpy_sums())


if __name__ == "__main__":
    main()
