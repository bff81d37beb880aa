// The calculation as a stage: from a fitting run's records, the traces, the known amounts of
// the calibration wells and the user's exclusions to the calibration line and every well's
// result. It changes nothing; FitterProgram::calib_calc stores what it returns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core_program.hpp"

namespace tavrell {

// What a calculation reads. A well that the fitting run found better suited by the single
// model, or that a loaded slow-rate flag holds back, gets no amount from the line; a well
// this calculation gives no result keeps its earlier one.
struct CalculationInput {
    const OrderedMap<FitRecord>& fits;
    const OrderedMap<std::vector<double>>& traces;  // untrimmed: each well's total rise
    const FlagList& single_model_wells;
    const FlagList& slow_rate_wells;
    const OptNumber& average_k2;              // the fitting run's mean slow rate
    const OrderedMap<Number>& amounts;        // the calibration wells' known amounts
    const OrderedMap<Number>& excluded;       // the user's outliers
    const OrderedMap<ResultValue>& earlier_results;
};

// The calculation's input as the analysis holds it.
CalculationInput calculation_input(const AnalysisState& state);

// The wells each check failed, in the order found; a calibration well that screening
// rejected is listed again by the quantification's same check.
struct CalculationFlags {
    FlagList equal_rates;          // k1 / k2 below 1.1
    FlagList slow_fast_rate;       // k1 below twice the mean slow rate
    FlagList negative_amplitude;   // A1 below 0
    FlagList amplitude_error;      // standard error of A1 above A1
    FlagList empty;                // rise below half the reference rise
    FlagList parameter_errors;     // a standard error of k1, A2, k2 or y0 above its value
    FlagList outside_range;        // an amount outside the calibration range
    FlagList below_zero;           // an amount from the line below 0
};

struct CalibrationRange {
    Number lowest;
    Number highest;
};

struct CalibrationFit {
    Number slope;
    Number intercept;
    Number r_squared;
};

// What a calculation gives, as far as it got: a failure keeps what the steps before it
// decided (the screened wells, the range when the line itself failed), and the results come
// only with a completed calculation.
struct Calculation {
    OrderedMap<Number> effective;   // the calibration wells in the line, with their amounts
    OrderedMap<Number> rejected;    // the calibration wells a check rejected
    std::vector<double> amplitudes; // the line's points: A1 of each effective well ...
    std::vector<Number> line_amounts;  // ... and its amount, in the same order
    CalculationFlags flags;
    std::optional<CalibrationRange> range;
    std::optional<CalibrationFit> line;
    std::optional<OrderedMap<ResultValue>> results;  // every well's result
    // A calibration well without a fit record: it leaves the calibration.
    std::optional<std::string> dropped_well;
    std::optional<std::string> failure;  // why the calculation stopped, as shown to the user
};

Calculation calculate(const CalculationInput& input);

}  // namespace tavrell
