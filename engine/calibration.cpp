// The calculation: screening of the calibration wells, the calibration line and the
// conversion of every fitted well's fast-phase amplitude into an amount in pmol.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/calibration_line.hpp"
#include "engine/core_program.hpp"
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
std::optional<double> total_rise(const AnalysisState& s, const std::string& key) {
    auto trace = s.raw.find(key);
    if (trace == s.raw.end() || trace->second.empty())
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

// Every list the calculation fills is rebuilt, so results and reasons describe the current
// fits and calibration wells. Wells that the single model suits better and the loaded
// slow-rate flags are not the calculation's own and stay.
void prepare(AnalysisState& s) {
    s.calib_eff = s.calib_all;
    s.zero.clear();
    for (FlagList* list : {&s.equal_k1_k2, &s.wrong_k1, &s.negative_A1, &s.A1_high_error,
                           &s.empty_wells, &s.param_high_error, &s.outer_results, &s.close_to_zero})
        list->clear();
    s.calAmplitude.clear();
    s.x_pmol.clear();
}

void reject(AnalysisState& s, const std::string& key, Number amount, FlagList* flags) {
    s.calib_eff.erase(key);
    s.zero[key] = amount;
    if (flags)
        flags->push_back(key);
}

// The first rule that applies decides each calibration well's fate.
void screen_well(AnalysisState& s, const std::string& key, Number amount, const FitRecord& fit) {
    if (equal_rates(fit))
        reject(s, key, amount, &s.equal_k1_k2);
    else if (fast_rate_too_slow(fit, s.average_k2))
        reject(s, key, amount, &s.wrong_k1);
    else if (negative_amplitude(fit))
        reject(s, key, amount, &s.negative_A1);
    else if (has_key(s.outer, key))
        s.calib_eff.erase(key);  // the user's outlier: only left out of the line
    else if (high_error(fit, kA1))
        reject(s, key, amount, &s.A1_high_error);
    else
        s.calAmplitude.push_back(fit.params[kA1]);
}

// Stops at the first calibration well without a fit record: it leaves the calibration and
// the failure names it. The wells before it keep what their screening did.
void screen_calibration_wells(AnalysisState& s) {
    std::optional<std::string> missing;
    for (const auto& [key, amount] : s.calib_all) {
        if (contains(s.Akaike_single, key)) {
            reject(s, key, amount, nullptr);
            continue;
        }
        auto fit = s.double_fitted.find(key);
        if (fit == s.double_fitted.end()) {
            missing = key;
            break;
        }
        screen_well(s, key, amount, fit->second);
    }
    if (!missing)
        return;
    s.calib_all.erase(*missing);
    s.calib_eff.erase(*missing);
    throw Failure(no_data_message(*missing));
}

// Total rise of the first effective calibration well with the smallest amount.
double reference_rise(const AnalysisState& s) {
    for (const auto& [key, amount] : s.calib_eff) {
        if (amount.value != s.min_cal->value)
            continue;
        if (auto rise = total_rise(s, key))
            return *rise;
        break;
    }
    throw Failure(kNoCalibrationLine);
}

void calibration_range(AnalysisState& s) {
    if (s.x_pmol.empty())
        throw Failure(kNoCalibrationLine);
    auto by_value = [](const Number& a, const Number& b) { return a.value < b.value; };
    // The first smallest and the first largest, so the amounts keep their own form.
    s.min_cal = *std::min_element(s.x_pmol.begin(), s.x_pmol.end(), by_value);
    s.max_cal = *std::max_element(s.x_pmol.begin(), s.x_pmol.end(), by_value);
}

// Builds and draws the calibration line; returns the reference rise for the empty-well check.
double calibration_line(FitterProgram& p) {
    for (const auto& entry : p.calib_eff)
        p.x_pmol.push_back(entry.second);
    try {
        calibration_range(p);
        const double rise = reference_rise(p);
        const std::vector<double> amounts(p.x_pmol.begin(), p.x_pmol.end());
        const StraightLine line = least_squares_line(amounts, p.calAmplitude);
        p.slope = Number(line.slope);
        p.intercept = Number(line.intercept);
        p.R2 = Number(line.r * line.r);
        p.draw_calib(p.ax2);
        return rise;
    } catch (const std::exception&) {
        throw Failure(kNoCalibrationLine);
    }
}

bool listed_as_failed(const AnalysisState& s, const std::string& key) {
    for (const FlagList* list : {&s.Akaike_single, &s.equal_k1_k2, &s.wrong_k1, &s.negative_A1,
                                 &s.A1_high_error, &s.empty_wells, &s.wrong_k2})
        if (contains(*list, key))
            return true;
    return false;
}

// Applies every check to the well; each failed check marks the result and flags the well.
void check_well(AnalysisState& s, const std::string& key, const FitRecord& fit, double rise,
                double reference) {
    bool failed = contains(s.Akaike_single, key);
    auto flag = [&](bool fails, FlagList& list) {
        if (!fails)
            return;
        failed = true;
        list.push_back(key);
    };
    flag(equal_rates(fit), s.equal_k1_k2);
    flag(fast_rate_too_slow(fit, s.average_k2), s.wrong_k1);
    flag(negative_amplitude(fit), s.negative_A1);
    flag(high_error(fit, kA1), s.A1_high_error);
    flag(rise < reference / kEmptyRiseDivisor, s.empty_wells);
    if (failed)
        s.result[key] = ResultValue::mark();
}

// A calibration well keeps its known amount; an unflagged well gets its amount from the line.
void assign_result(AnalysisState& s, const std::string& key, const FitRecord& fit) {
    if (auto known = s.calib_all.find(key); known != s.calib_all.end()) {
        s.result[key] = known->second;
    } else if (!listed_as_failed(s, key)) {
        const double amount = (fit.params[kA1] - s.intercept.value) / s.slope->value;
        if (amount < 0) {
            s.result[key] = ResultValue::mark();
            s.close_to_zero.push_back(key);
        } else {
            s.result[key] = Number(amount);
        }
    }
    // Otherwise the result stays as the checks or an earlier calculation left it: a well held
    // back only by a loaded slow-rate flag and never quantified has none.
}

void quantify_well(AnalysisState& s, const std::string& key, const FitRecord& fit, double rise,
                   double reference) {
    check_well(s, key, fit, rise, reference);
    assign_result(s, key, fit);
    const auto result = s.result.find(key);
    if (result != s.result.end() && !result->second.is_mark() &&
        (result->second.amount().value < s.min_cal->value ||
         result->second.amount().value > s.max_cal->value))
        s.outer_results.push_back(key);
    if (parameter_errors(fit))
        s.param_high_error.push_back(key);
}

void quantify_wells(AnalysisState& s, double reference) {
    std::vector<double> rises;
    for (const auto& entry : s.double_fitted) {
        auto rise = total_rise(s, entry.first);
        if (!rise)
            throw Failure(no_data_message(entry.first));
        rises.push_back(*rise);
    }
    size_t i = 0;
    for (const auto& [key, fit] : s.double_fitted)
        quantify_well(s, key, fit, rises[i++], reference);
}

}  // namespace

void FitterProgram::calib_calc() {
    prepare(*this);
    screen_calibration_wells(*this);
    const double reference = calibration_line(*this);
    quantify_wells(*this, reference);
    is_calibration_ready = true;
}

}  // namespace tavrell
