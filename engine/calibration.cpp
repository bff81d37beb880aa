// The calculation: screening of the calibration wells, the calibration line and the
// conversion of every fitted well's fast-phase amplitude into an amount in pmol, as a stage
// that returns what it decided, and the operation that stores it.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/calibration.hpp"
#include "engine/calibration_line.hpp"
#include "engine/message_text.hpp"

namespace tavrell {

namespace {

constexpr const char* kNoCalibrationLine =
    "The calibration wells were not specified or they were ejected by the built-in checkpoints "
    "of the software. If you specified the calibration wells with the values, please look at the "
    "Parameter sheet of the Excel file for the reason.";

constexpr const char* kNoFittingRun =
    "The curves have not been fitted yet, so the calibration wells cannot be checked against "
    "the mean slow rate constant (k2). Please import the data again to fit the curves.";

std::string no_data_message(const std::string& key) {
    return "No data available to the '" + excerpt(key) +
           "' well. Please look at your imported xlsx file, if this well has any missing data.";
}

// ---- Plausibility checks of one fit record; every comparison is strict --------------------

// Below this ratio of the fast to the slow rate the two phases cannot be told apart.
constexpr double kDistinctRatesRatio = 1.1;
// The fast rate must be at least this many times the plate's average slow rate.
constexpr double kFastRateOverAverageSlow = 2;
// A well whose rise is below the reference rise divided by this holds no reaction.
constexpr double kEmptyRiseDivisor = 2;

bool equal_rates(const FitRecord& fit) {
    return fit.params[kK1] / fit.params[kK2] < kDistinctRatesRatio;
}

bool fast_rate_too_slow(const FitRecord& fit, const OptNumber& average_k2) {
    if (!average_k2)
        throw Failure(kNoFittingRun);
    return fit.params[kK1] / average_k2->value < kFastRateOverAverageSlow;
}

bool negative_amplitude(const FitRecord& fit) {
    return fit.params[kA1] < 0;
}

bool high_error(const FitRecord& fit, FitParam i) {
    return fit.standard_error(i) > fit.params[i];
}

bool parameter_errors(const FitRecord& fit) {
    return high_error(fit, kK1) || high_error(fit, kA2) || high_error(fit, kK2) ||
           high_error(fit, kY0);
}

template <class V>
bool has_key(const OrderedMap<V>& map, const std::string& key) {
    return map.find(key) != map.end();
}

// Last reading minus first of the well's untrimmed trace; none without a trace.
std::optional<double> total_rise(const CalculationInput& in, const std::string& key) {
    auto trace = in.traces.find(key);
    if (trace == in.traces.end() || trace->second.empty())
        return std::nullopt;
    return trace->second.back() - trace->second.front();
}

// ---- The straight line --------------------------------------------------------------------

bool all_equal(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [&](double e) { return e == v.front(); });
}

// Ordinary least squares of y on x. A line needs two distinct x values; a flat line (equal
// y values, or a slope of 0) cannot turn amplitudes into amounts, so both are refused too.
StraightLine least_squares_line(const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size() || x.size() < 2 || all_equal(x) || all_equal(y))
        throw Failure(kNoCalibrationLine);
    const StraightLine line = linregress(x, y);
    if (line.slope == 0 || !std::isfinite(line.slope) || !std::isfinite(line.intercept) ||
        !std::isfinite(line.r))
        throw Failure(kNoCalibrationLine);
    return line;
}

// ---- The steps of a calculation -----------------------------------------------------------

// One calculation under way: its input and what it has decided so far. Each step throws a
// Failure to stop; `calculate` keeps what was decided before it.
struct Steps {
    const CalculationInput& in;
    Calculation& out;

    void reject(const std::string& key, Number amount, FlagList* flags) {
        out.effective.erase(key);
        out.rejected[key] = amount;
        if (flags)
            flags->push_back(key);
    }

    // The first rule that applies decides each calibration well's fate.
    void screen_well(const std::string& key, Number amount, const FitRecord& fit) {
        CalculationFlags& f = out.flags;
        if (equal_rates(fit))
            reject(key, amount, &f.equal_rates);
        else if (fast_rate_too_slow(fit, in.average_k2))
            reject(key, amount, &f.slow_fast_rate);
        else if (negative_amplitude(fit))
            reject(key, amount, &f.negative_amplitude);
        else if (has_key(in.excluded, key))
            out.effective.erase(key);  // the user's outlier: only left out of the line
        else if (high_error(fit, kA1))
            reject(key, amount, &f.amplitude_error);
        else
            out.amplitudes.push_back(fit.params[kA1]);
    }

    // Stops at the first calibration well without a fit record: it leaves the calibration and
    // the failure names it. The wells before it keep what their screening did.
    void screen_calibration_wells() {
        out.effective = in.amounts;
        for (const auto& [key, amount] : in.amounts) {
            if (contains(in.single_model_wells, key)) {
                reject(key, amount, nullptr);
                continue;
            }
            auto fit = in.fits.find(key);
            if (fit == in.fits.end()) {
                out.effective.erase(key);
                out.dropped_well = key;
                throw Failure(no_data_message(key));
            }
            screen_well(key, amount, fit->second);
        }
    }

    // Total rise of the first effective calibration well with the smallest amount.
    double reference_rise() const {
        for (const auto& [key, amount] : out.effective) {
            if (amount.value != out.range->lowest.value)
                continue;
            if (auto rise = total_rise(in, key))
                return *rise;
            break;
        }
        throw Failure(kNoCalibrationLine);
    }

    void calibration_range() {
        const std::vector<Number>& amounts = out.line_amounts;
        if (amounts.empty())
            throw Failure(kNoCalibrationLine);
        auto by_value = [](const Number& a, const Number& b) { return a.value < b.value; };
        // The first smallest and the first largest, so the amounts keep their own form.
        out.range = CalibrationRange{*std::min_element(amounts.begin(), amounts.end(), by_value),
                                     *std::max_element(amounts.begin(), amounts.end(), by_value)};
    }

    // Builds the calibration line; returns the reference rise for the empty-well check.
    double calibration_line() {
        for (const auto& entry : out.effective)
            out.line_amounts.push_back(entry.second);
        try {
            calibration_range();
            const double rise = reference_rise();
            const std::vector<double> amounts(out.line_amounts.begin(), out.line_amounts.end());
            const StraightLine line = least_squares_line(amounts, out.amplitudes);
            out.line = CalibrationFit{Number(line.slope), Number(line.intercept),
                                      Number(line.r * line.r)};
            return rise;
        } catch (const std::exception&) {
            throw Failure(kNoCalibrationLine);
        }
    }

    bool listed_as_failed(const std::string& key) const {
        const CalculationFlags& f = out.flags;
        for (const FlagList* list :
             {&in.single_model_wells, &f.equal_rates, &f.slow_fast_rate, &f.negative_amplitude,
              &f.amplitude_error, &f.empty, &in.slow_rate_wells})
            if (contains(*list, key))
                return true;
        return false;
    }

    // Applies every check to the well; each failed check marks the result and flags the well.
    void check_well(OrderedMap<ResultValue>& results, const std::string& key,
                    const FitRecord& fit, double rise, double reference) {
        bool failed = contains(in.single_model_wells, key);
        auto flag = [&](bool fails, FlagList& list) {
            if (!fails)
                return;
            failed = true;
            list.push_back(key);
        };
        CalculationFlags& f = out.flags;
        flag(equal_rates(fit), f.equal_rates);
        flag(fast_rate_too_slow(fit, in.average_k2), f.slow_fast_rate);
        flag(negative_amplitude(fit), f.negative_amplitude);
        flag(high_error(fit, kA1), f.amplitude_error);
        flag(rise < reference / kEmptyRiseDivisor, f.empty);
        if (failed)
            results[key] = ResultValue::mark();
    }

    // A calibration well keeps its known amount; an unflagged well gets its amount from the
    // line.
    void assign_result(OrderedMap<ResultValue>& results, const std::string& key,
                       const FitRecord& fit) {
        if (auto known = in.amounts.find(key); known != in.amounts.end()) {
            results[key] = known->second;
        } else if (!listed_as_failed(key)) {
            const double amount = (fit.params[kA1] - out.line->intercept.value) /
                                  out.line->slope.value;
            if (amount < 0) {
                results[key] = ResultValue::mark();
                out.flags.below_zero.push_back(key);
            } else {
                results[key] = Number(amount);
            }
        }
        // Otherwise the result stays as the checks or an earlier calculation left it: a well
        // held back only by a loaded slow-rate flag and never quantified has none.
    }

    void quantify_well(OrderedMap<ResultValue>& results, const std::string& key,
                       const FitRecord& fit, double rise, double reference) {
        check_well(results, key, fit, rise, reference);
        assign_result(results, key, fit);
        const auto result = results.find(key);
        if (result != results.end() && !result->second.is_mark() &&
            (result->second.amount().value < out.range->lowest.value ||
             result->second.amount().value > out.range->highest.value))
            out.flags.outside_range.push_back(key);
        if (parameter_errors(fit))
            out.flags.parameter_errors.push_back(key);
    }

    // Every fitted well needs its trace before any is quantified.
    void quantify_wells(double reference) {
        std::vector<double> rises;
        for (const auto& entry : in.fits) {
            auto rise = total_rise(in, entry.first);
            if (!rise)
                throw Failure(no_data_message(entry.first));
            rises.push_back(*rise);
        }
        OrderedMap<ResultValue> results = in.earlier_results;
        std::size_t i = 0;
        for (const auto& [key, fit] : in.fits)
            quantify_well(results, key, fit, rises[i++], reference);
        out.results = std::move(results);
    }
};

// Stores all but the results. Every list the calculation fills is rebuilt, so results and
// reasons describe the current fits and calibration wells; wells that the single model suits
// better and the loaded slow-rate flags are not the calculation's own and stay. The range and
// the line stay as an earlier calculation left them until this one reaches them.
void store(AnalysisState& s, Calculation& c) {
    s.calib_eff = std::move(c.effective);
    s.zero = std::move(c.rejected);
    s.calAmplitude = std::move(c.amplitudes);
    s.x_pmol = std::move(c.line_amounts);
    s.equal_k1_k2 = std::move(c.flags.equal_rates);
    s.wrong_k1 = std::move(c.flags.slow_fast_rate);
    s.negative_A1 = std::move(c.flags.negative_amplitude);
    s.A1_high_error = std::move(c.flags.amplitude_error);
    s.empty_wells = std::move(c.flags.empty);
    s.param_high_error = std::move(c.flags.parameter_errors);
    s.outer_results = std::move(c.flags.outside_range);
    s.close_to_zero = std::move(c.flags.below_zero);
    if (c.dropped_well)
        s.calib_all.erase(*c.dropped_well);
    if (c.range) {
        s.min_cal = c.range->lowest;
        s.max_cal = c.range->highest;
    }
    if (c.line) {
        s.slope = c.line->slope;
        s.intercept = c.line->intercept;
        s.R2 = c.line->r_squared;
    }
}

}  // namespace

CalculationInput calculation_input(const AnalysisState& s) {
    return {s.double_fitted, s.raw,      s.Akaike_single, s.wrong_k2,
            s.average_k2,    s.calib_all, s.outer,        s.result};
}

Calculation calculate(const CalculationInput& input) {
    Calculation out;
    Steps steps{input, out};
    try {
        steps.screen_calibration_wells();
        steps.quantify_wells(steps.calibration_line());
    } catch (const Failure& e) {
        out.results.reset();
        out.failure = e.what();
    }
    return out;
}

void FitterProgram::calib_calc() {
    Calculation c = calculate(calculation_input(*this));
    store(*this, c);
    try {
        if (c.line)
            draw_calib(ax2);
    } catch (const std::exception&) {
        throw Failure(kNoCalibrationLine);
    }
    if (c.failure)
        throw Failure(*c.failure);
    result = std::move(*c.results);
    is_calibration_ready = true;
}

}  // namespace tavrell
