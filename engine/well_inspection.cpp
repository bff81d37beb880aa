/*
 * Gathers what an analysis holds on one well into a WellInspection and draws it as two panels.
 * inspect_well() copies readings and times, recomputes curve and residuals from the stored
 * parameters, can run the fits again to compare them with those parameters, and collects result,
 * remark and flags as text. draw_inspection() works from that record alone, so it relies on
 * minutes and readings having equal length and on lag_readings splitting them. Models are
 * evaluated in seconds; the record's times and the charts use minutes.
 */
#include "engine/well_inspection.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "engine/calibration_line.hpp"
#include "engine/charts.hpp"
#include "engine/failure_reasons.hpp"
#include "engine/fitter.hpp"
#include "engine/fitting.hpp"
#include "engine/number_text.hpp"

namespace tavrell {

namespace {

constexpr int kCurvePoints = 200;      // a fitted curve is drawn smooth between the readings
constexpr double kInspectedArea = 22;  // marker area, square points, as on the main chart

// The double fit's parameters with the faster phase first, as the analysis stores them.
std::vector<double> faster_first(std::vector<double> p) {
    // The two phases are interchangeable in the sum, so a fit may return them either way round;
    // unordered, an equal fit would look different from the stored one. With k1 = 0.1 and k2 = 0.9
    // both pairs swap, and y0 keeps its place.
    if (p[kK1] < p[kK2]) {
        std::swap(p[kA1], p[kA2]);
        std::swap(p[kK1], p[kK2]);
    }
    return p;
}

// Runs the fit again and reports how it went. A fit that does not converge and one that throws
// both end with a failure text and the other fields at their defaults, so look at failure before
// the numbers.
FitOutcome outcome_of(const CurveModel& model, std::span<const double> t, std::span<const double> y,
                      std::span<const double> start, std::int64_t first_cap,
                      const std::vector<double>& stored) {
    FitOutcome out;
    try {
        const FitResult fit = fit_in_two_attempts(model, t, y, start, first_cap);
        if (!fit.converged()) {
            out.failure = fit.failure();
            return out;
        }
        out.status = fit.status;
        out.stop_reason = fit.stop_reason;
        out.evaluations = fit.evaluations;
        out.first_attempt_evaluations = fit.first_attempt_evaluations.value_or(0);
        out.second_attempt = fit.first_attempt_evaluations.has_value();
        const bool is_double = model.parameters == 5;
        // The comparison is exact, without tolerance: a difference in the last bit counts as a
        // different fit. A single fit has no phases to order.
        out.same_as_stored = (is_double ? faster_first(fit.params) : fit.params) == stored;
    } catch (const std::exception& e) {
        out = FitOutcome{};
        out.failure = e.what();
    }
    return out;
}

// Rebuilds the details of a stored fit: parameters and chi-square are copied, while residuals, rss
// and criterion are computed anew. y is indexed along the curve, so it must hold at least as many
// readings as t has times.
template <int P>
ModelInspection model_of(const FitRecordT<P>& record, const CurveModel& model,
                         std::span<const double> t, const std::vector<double>& y) {
    ModelInspection m;
    m.params.assign(record.params.begin(), record.params.end());
    for (int i = 0; i < P; ++i)
        m.standard_errors.push_back(record.standard_error(i));
    m.chi_square = record.chi_square;
    const std::vector<double> curve = evaluate(model, m.params, t);
    std::vector<double> squares(curve.size());
    for (std::size_t i = 0; i < curve.size(); ++i) {
        m.residuals.push_back(y[i] - curve[i]);
        squares[i] = m.residuals.back() * m.residuals.back();
    }
    m.rss = numpy_sum(squares);
    m.criterion = P == 5 ? double_criterion(y.size(), m.rss) : single_criterion(y.size(), m.rss);
    return m;
}

// The amount's uncertainty, for a sample well whose amount was read from the line.
std::string interval_words(const AnalysisState& s, const std::string& key) {
    // A failed well has no amount, and a calibration well's amount is known rather than read from
    // the line, so neither gets an interval.
    const auto result = s.result.find(key);
    if (result == s.result.end() || result->second.is_mark() || s.calib_all.contains(key))
        return {};
    const auto line = line_statistics(s);
    if (!line)
        return {};
    // With a line but no uncertainty, the text says why instead of staying empty.
    if (const auto u = amount_uncertainty(s, *line, key))
        return "\u00B1 " + fixed_text(u->se, 2) + " pmol (95 %: " + fixed_text(u->low, 2) + " to " +
               fixed_text(u->high, 2) + ")";
    return missing_interval_reason(*line);
}

std::string amount_words(const Number& n) {
    return number_text(n) + " pmol";
}

// The flags are not exclusive: the lists are looked up independently, so a well can gather
// several, in this order.
void add_flags(WellInspection& w, const AnalysisState& s) {
    const std::string& key = w.key;
    if (const auto it = s.calib_eff.find(key); it != s.calib_eff.end())
        w.flags.push_back("calibration well in the line, known amount " + amount_words(it->second));
    if (const auto it = s.zero.find(key); it != s.zero.end())
        w.flags.push_back("calibration well rejected by a check, known amount " +
                          amount_words(it->second));
    if (const auto it = s.outer.find(key); it != s.outer.end())
        w.flags.push_back("calibration well excluded by you, known amount " +
                          amount_words(it->second));
    // reason.flags points to a member of the analysis, so the table decides which list is
    // searched. The message comes in runs, joined here to plain text.
    for (const FailureReason& reason : failure_reasons())
        if (contains(s.*reason.flags, key)) {
            std::string text;
            for (const TextRun& run : reason.runs)
                text += run.text;
            w.flags.push_back(text);
        }
    if (contains(s.outer_results, key))
        w.flags.push_back("amount outside the calibration range (extrapolated)");
    if (contains(s.optwarn, key))
        w.flags.push_back("the covariance of the double fit could not be estimated");
    if (contains(s.runtwarn, key))
        w.flags.push_back("a floating-point overflow or invalid operation arose while fitting");
}

}  // namespace

std::vector<std::string> inspectable_wells(const AnalysisState& state) {
    std::vector<std::string> keys;
    // raw keeps its insertion order, and so does the list of wells.
    for (const auto& entry : state.raw)
        if (!is_reserved_key(entry.first))
            keys.push_back(entry.first);
    return keys;
}

WellInspection inspect_well(const AnalysisState& s, const std::string& key, bool refit,
                            std::int64_t first_cap) {
    WellInspection w;
    w.key = key;
    const auto axis = s.raw.find(kTimeKey);
    const auto trace = s.raw.find(key);
    // An unknown or reserved key leaves readings empty, which draw_inspection() takes as nothing
    // to plot.
    if (trace != s.raw.end() && !is_reserved_key(key)) {
        w.readings = trace->second;
        // Stopping at the shorter list and then cutting the readings to match gives each remaining
        // reading a time. Without a time axis both lists end up empty.
        if (axis != s.raw.end())
            for (std::size_t i = 0; i < std::min(axis->second.size(), w.readings.size()); ++i)
                w.minutes.push_back(axis->second[i] / 60.0);
        w.readings.resize(w.minutes.size());
    }
    const auto trimmed = s.lag_splitted.find(key);
    std::optional<std::span<const double>> times;
    if (trimmed != s.lag_splitted.end() && axis != s.raw.end())
        times = trimmed_times(trimmed->second, axis->second);
    // The size test keeps the subtraction below from wrapping round. With 100 readings and 90
    // trimmed ones, lag_readings is 10.
    if (times && trimmed->second.size() <= w.readings.size()) {
        w.trimmed = true;
        w.lag_readings = w.readings.size() - trimmed->second.size();
        const std::vector<double>& y = trimmed->second;
        if (const auto fit = s.double_fitted.find(key); fit != s.double_fitted.end())
            w.double_fit = model_of(fit->second, kDoubleExponential, *times, y);
        if (const auto fit = s.single_fitted.find(key); fit != s.single_fitted.end())
            w.single_fit = model_of(fit->second, kSingleExponential, *times, y);
        if (refit && (w.double_fit || w.single_fit)) {
            std::array<double, 5> start{};
            std::string failure;
            // Both models start from the same estimate, so if it cannot be made, the message
            // becomes the outcome of whichever fits are present.
            try {
                start = double_start_values(key, y, trace->second, axis->second);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            for (auto* model : {&w.double_fit, &w.single_fit}) {
                if (!*model)
                    continue;
                if (!failure.empty()) {
                    (*model)->outcome = FitOutcome{};
                    (*model)->outcome->failure = failure;
                } else if (model == &w.double_fit) {
                    (*model)->outcome = outcome_of(kDoubleExponential, *times, y, start, first_cap,
                                                   (*model)->params);
                } else {
                    // The single model takes A1, k1 and y0 from the double start: {a, b, c, d, e}
                    // becomes {a, b, e}.
                    const std::array<double, 3> single{start[kA1], start[kK1], start[kY0]};
                    (*model)->outcome = outcome_of(kSingleExponential, *times, y, single, first_cap,
                                                   (*model)->params);
                }
            }
        }
    }
    // What follows does not depend on a trimmed trace, so a well that was never fitted still gets
    // its result and flags.
    w.single_chosen = contains(s.Akaike_single, key);
    if (const auto result = s.result.find(key); result != s.result.end()) {
        w.result = result_text(result->second);
        w.remark = result_remark(s, key, result->second);
        w.amount_interval = interval_words(s, key);
    }
    w.failure_reason = failure_reason_text(s, key);
    add_flags(w, s);
    return w;
}

namespace {

// The model's curve from the first to the last fitted reading, smooth between them.
Series curve(const ModelInspection& m, const CurveModel& model, double first_minute,
             double last_minute, const char* colour, const char* label) {
    std::vector<double> minutes, seconds;
    for (int i = 0; i < kCurvePoints; ++i) {
        // The last point is set rather than computed, so rounding cannot leave the curve short of
        // the last reading or carry it past. Between 0 and 199 minutes the points lie 1 minute
        // apart.
        const double minute = i == kCurvePoints - 1 ? last_minute
                                                    : first_minute + (last_minute - first_minute) *
                                                                         i / (kCurvePoints - 1.0);
        minutes.push_back(minute);
        seconds.push_back(minute * 60.0);
    }
    return line_series(std::move(minutes), evaluate(model, m.params, seconds), colour, label);
}

}  // namespace

void draw_inspection(const WellInspection& w, Panel& fits, Panel& residuals) {
    fits.clear();
    residuals.clear();
    // Labels are set before the first return, so a well without readings still gives titled
    // panels.
    fits.title = "Well " + w.key;
    fits.xlabel = residuals.xlabel = "Time (min)";
    fits.ylabel = "Fluorescence";
    residuals.title = "Residuals";
    residuals.ylabel = "Reading - fit";
    fits.legend = residuals.legend = true;
    if (w.readings.empty())
        return;
    // Stays 0 for an untrimmed well, whose readings then all go into the second series.
    const auto lag = static_cast<std::ptrdiff_t>(w.lag_readings);
    const std::vector<double> fitted_minutes(w.minutes.begin() + lag, w.minutes.end());
    if (lag > 0)
        fits.series.push_back(marker_series({w.minutes.begin(), w.minutes.begin() + lag},
                                            {w.readings.begin(), w.readings.begin() + lag}, "none",
                                            kInspectedLag, kInspectedArea,
                                            "lag phase (not fitted)"));
    fits.series.push_back(marker_series(
        fitted_minutes, {w.readings.begin() + lag, w.readings.end()}, kInspectedReadings,
        kInspectedReadings, kInspectedArea, w.trimmed ? "fitted readings" : "readings"));
    // A lag as long as the trace leaves no span for a curve, and front() needs an element.
    if (fitted_minutes.empty())
        return;
    const double first = fitted_minutes.front(), last = fitted_minutes.back();
    // A model's curve over the fitted readings and its residuals, in the model's colour.
    auto draw_model = [&](const std::optional<ModelInspection>& m, const CurveModel& model,
                          const char* colour, const std::string& name) {
        if (!m)
            return;
        fits.series.push_back(
            curve(*m, model, first, last, colour, (name + " exponential").c_str()));
        residuals.series.push_back(
            marker_series(fitted_minutes, m->residuals, colour, colour, kInspectedArea, name));
    };
    draw_model(w.double_fit, kDoubleExponential, kInspectedDouble, "double");
    draw_model(w.single_fit, kSingleExponential, kInspectedSingle, "single");
    if (!residuals.series.empty()) {
        // Marks where reading and fit agree. It goes first in the list and is added just when a
        // model was drawn, so a panel without residuals stays empty.
        Series zero = line_series({first, last}, {0.0, 0.0}, "black", "");
        zero.in_legend = false;
        residuals.series.insert(residuals.series.begin(), std::move(zero));
    }
}

}  // namespace tavrell
