// Lag trimming and the fitting run: double and single exponential fits of every well.
#include "engine/fitting.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/core_program.hpp"
#include "engine/fitter.hpp"
#include "engine/message_text.hpp"
#include "engine/worker_pool.hpp"

namespace tavrell {

namespace {

constexpr double kDefaultTurningTime = 1000.0;

Failure well_failure(const std::string& key, const std::string& reason) {
    return Failure("Well " + excerpt(key) + ": " + reason);
}

// The message of a failure met while fitting a well, naming the well once.
std::string well_message(const std::string& key, const std::exception& e) {
    const std::string what = e.what();
    const std::string prefix = "Well " + excerpt(key) + ": ";
    return what.rfind(prefix, 0) == 0 ? what : prefix + what;
}

// What a well's fitting needs: its trimmed readings, their times and the start values.
struct WellInput {
    std::string key;
    std::span<const double> readings;
    std::span<const double> times;
    std::array<double, 5> start{};
    std::int64_t first_cap = kFirstEvaluationCap;  // of the first attempt
};

// A trace longer than the axis gets the whole axis, which the fitter refuses.
std::span<const double> times_of(const std::vector<double>& readings,
                                 const std::vector<double>& axis) {
    return trimmed_times(readings, axis).value_or(std::span<const double>(axis));
}

using Traces = OrderedMap<std::vector<double>>;

// What the fits of a plate are made from: the trimmed and untrimmed traces and the time axis.
struct PlateInput {
    const Traces& trimmed;
    const Traces& traces;
    const std::vector<double>& times;
};

WellInput well_input(const PlateInput& plate, const std::string& key, std::int64_t first_cap) {
    auto trimmed = plate.trimmed.find(key);
    auto trace = plate.traces.find(key);
    if (trimmed == plate.trimmed.end())
        throw well_failure(key, "there is no trimmed trace to fit");
    if (trace == plate.traces.end())
        throw well_failure(key, "the trimmed trace has no untrimmed trace among the readings");
    return {key, trimmed->second, times_of(trimmed->second, plate.times),
            double_start_values(key, trimmed->second, trace->second, plate.times), first_cap};
}

// A fit with its residual sums: RSS and chi-square (squared residual / model value).
struct Fitted {
    FitResult fit;
    double rss = 0.0;
    double chi_square = 0.0;
};

Fitted fit_model(const CurveModel& model, const WellInput& in, std::span<const double> start) {
    FitResult fit = fit_in_two_attempts(model, in.times, in.readings, start, in.first_cap);
    if (!fit.converged())
        throw Failure(fit.failure());
    Fitted out{std::move(fit)};
    // Summed as numpy sums, so that the criteria compare as SciPy's do.
    std::vector<double> curve = evaluate(model, out.fit.params, in.times);
    std::vector<double> squares(curve.size());
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const double residual = in.readings[i] - curve[i];
        squares[i] = residual * residual;
        curve[i] = squares[i] / curve[i];
    }
    out.rss = numpy_sum(squares);
    out.chi_square = numpy_sum(curve);
    return out;
}

Fitted fit_single(const WellInput& in) {
    const std::array<double, 3> start{in.start[kA1], in.start[kK1], in.start[kY0]};
    return fit_model(kSingleExponential, in, start);
}

// One well's fits as computed, possibly on a worker thread, before anything is stored.
struct WellWork {
    std::optional<std::string> double_failure;  // start values or double fit
    Fitted double_fit;
    std::optional<std::string> single_failure;
    Fitted single_fit;
};

// One fit of one well, double or single; it writes only its own half of `w`. A failure
// becomes the message that names the well. Returns whether the fit failed; throws nothing,
// since it runs on worker threads.
bool fit_one(const PlateInput& plate, const std::string& key, bool single,
             std::int64_t first_cap, WellWork& w) noexcept {
    std::optional<std::string>& failure = single ? w.single_failure : w.double_failure;
    try {
        const WellInput in = well_input(plate, key, first_cap);
        if (single)
            w.single_fit = fit_single(in);
        else
            w.double_fit = fit_model(kDoubleExponential, in, in.start);
        return false;
    } catch (const std::exception& e) {
        try {
            failure = well_message(key, e);
        } catch (...) {
            failure = "Out of memory";  // short enough to need no allocation
        }
    } catch (...) {
        failure = "Fit failed";
    }
    return true;
}

unsigned worker_count(unsigned setting, std::size_t tasks) {
    unsigned threads = setting ? setting : usable_cores();
    return static_cast<unsigned>(std::min<std::size_t>(threads, tasks));
}

// Fits every well, on several threads when asked: first the double fits of all wells in
// order, then the single fits, which are short and fill the threads while the last double
// fits finish. Each fit runs whole on one thread, so the results do not depend on the number
// of threads. Wells after a failing one are not needed and are skipped.
std::vector<WellWork> work_on_all(const PlateInput& plate, const std::vector<std::string>& keys,
                                  unsigned threads, std::int64_t first_cap) {
    const std::size_t wells = keys.size();
    std::vector<WellWork> work(wells);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_failure{wells};
    auto worker = [&] {
        for (std::size_t task = next++; task < 2 * wells; task = next++) {
            const std::size_t i = task % wells;
            if (i > first_failure)
                continue;
            if (!fit_one(plate, keys[i], task >= wells, first_cap, work[i]))
                continue;
            std::size_t seen = first_failure;
            while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
            }
        }
    };
    const unsigned helpers = std::max(worker_count(threads, 2 * wells), 1u) - 1;
    if (helpers == 0) {
        worker();
        return work;
    }
    if (WorkerPool::shared().try_run(helpers, worker))
        return work;
    // The pool serves another run at the moment (plates fitted side by side).
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 0; t < helpers; ++t)
            pool.emplace_back(worker);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones running share the work.
    }
    worker();
    for (auto& t : pool)
        t.join();
    return work;
}

// The record with the faster phase first; the covariance's phase rows and columns are
// exchanged with the parameters. Equal rates keep the fitter's order.
FitRecord ordered_record(const Fitted& f) {
    FitRecord rec;
    const auto& p = f.fit.params;
    const bool swap = p[kK1] < p[kK2];
    const int order[5] = {swap ? 2 : 0, swap ? 3 : 1, swap ? 0 : 2, swap ? 1 : 3, 4};
    for (int i = 0; i < 5; ++i) {
        rec.params[i] = p[order[i]];
        for (int j = 0; j < 5; ++j)
            rec.covariance[i][j] = f.fit.covariance[order[i]][order[j]];
    }
    rec.chi_square = f.chi_square;
    return rec;
}

SingleFitRecord single_record(const Fitted& f) {
    SingleFitRecord rec;
    for (int i = 0; i < 3; ++i) {
        rec.params[i] = f.fit.params[i];
        for (int j = 0; j < 3; ++j)
            rec.covariance[i][j] = f.fit.covariance[i][j];
    }
    rec.chi_square = f.chi_square;
    return rec;
}

// A well's outcome from its fits, decided in the order of the run: a failure ends the well
// at that point, keeping what was decided before it.
WellFits well_fits(const std::string& key, const WellWork& w, std::size_t readings) {
    WellFits out;
    out.key = key;
    if (w.double_failure) {
        out.failure = *w.double_failure;
        return out;
    }
    out.covariance_warning = w.double_fit.fit.covariance_warning;
    out.floating_point_warning = w.double_fit.fit.floating_point_warning;
    const auto& params = w.double_fit.fit.params;
    if (std::isnan(params[kK1]) || std::isnan(params[kK2])) {
        out.failure = well_failure(key, "the fit gave a rate that is not a number").what();
        return out;
    }
    out.double_fit = ordered_record(w.double_fit);
    if (w.single_failure) {
        out.failure = *w.single_failure;
        return out;
    }
    out.single_fit = single_record(w.single_fit);
    out.single_criterion = single_criterion(readings, w.single_fit.rss);
    out.single_preferred = out.single_criterion < double_criterion(readings, w.double_fit.rss);
    return out;
}

void store_single(AnalysisState& s, const std::string& key, const Fitted& f) {
    s.single_fitted[key] = single_record(f);
    s.AIC_single = single_criterion(s.lag_splitted.at(key).size(), f.rss);
}

// Stores a well's outcome in the order of the run: flags, the fit record and its drawing,
// then the single fit and the model comparison; a failure ends the run at that point.
// Returns the stored slow rate.
double store_well(FitterProgram& p, const WellFits& w) {
    if (w.covariance_warning)
        p.optwarn.push_back(w.key);
    if (w.floating_point_warning)
        p.runtwarn.push_back(w.key);
    if (!w.double_fit)
        throw Failure(*w.failure);
    p.double_fitted[w.key] = *w.double_fit;
    p.draw_curve(p.ax, w.key);
    if (!w.single_fit)
        throw Failure(*w.failure);
    p.single_fitted[w.key] = *w.single_fit;
    p.AIC_single = w.single_criterion;
    if (w.single_preferred)
        p.Akaike_single.push_back(w.key);
    return w.double_fit->params[kK2];
}

}  // namespace

FitResult fit_in_two_attempts(const CurveModel& model, std::span<const double> t,
                              std::span<const double> y, std::span<const double> start,
                              std::int64_t first_cap) {
    FitResult first = curve_fit(model, t, y, start, first_cap);
    if (!without_optimum(first.termination))
        return first;
    FitResult second = curve_fit(model, t, y, start, first_cap * kSecondAttemptFactor);
    second.first_attempt_evaluations = first.evaluations;
    return second;
}

std::size_t turning_position(const std::vector<double>& trace) {
    for (std::size_t i = 0; i + 5 < trace.size(); ++i) {
        double d1 = trace[i + 1] - trace[i];
        double d2 = trace[i + 2] - trace[i + 1];
        if (d2 < d1)
            return i;
    }
    return 0;
}

// The double fit starts with the fast phase at two thirds of the last reading and the slow phase
// at one third (in thirds, so the start values are computed as before, to the bit).
constexpr double kFastThirds = 2;
constexpr double kSlowThirds = 1;
constexpr double kThirds = 3;
// The slow rate starts at the fast rate divided by this.
constexpr double kSlowRateDivisor = 10;
// From this many readings on, the double fit's criterion has no small-sample correction.
constexpr std::size_t kDoubleUncorrectedFrom = 200;
// ...nor the single fit's.
constexpr std::size_t kSingleUncorrectedFrom = 120;
// Parameters of the double fit: A1, k1, A2, k2, y0.
constexpr std::size_t kDoubleParameters = 5;

std::array<double, 5> double_start_values(const std::string& key,
                                          const std::vector<double>& trimmed,
                                          const std::vector<double>& trace,
                                          const std::vector<double>& time_axis) {
    if (trimmed.empty())
        throw well_failure(key, "there are no readings to fit");
    const double A = trimmed.back();
    const double target = A * kFastThirds / kThirds * kFastThirds / kThirds;
    double best = A;
    double turning_time = kDefaultTurningTime;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (!(std::abs(target - trace[i]) < best))
            continue;
        if (i >= time_axis.size())
            throw well_failure(key, "there are more readings than times on the time axis");
        best = std::abs(target - trace[i]);
        turning_time = time_axis[i];
    }
    if (turning_time == 0)
        throw well_failure(key,
                           "division by zero: the rate guess needs a turning time other "
                           "than 0 s, and the reading nearest to four ninths of the last "
                           "reading was taken at 0 s");
    const double k = 1 / turning_time;
    return {A * kFastThirds / kThirds, k, A * kSlowThirds / kThirds, k / kSlowRateDivisor, A};
}

double double_criterion(std::size_t readings, double rss) {
    const double k = 5, n = static_cast<double>(readings);
    const double base = 2 * k + n * std::log(rss);
    // With as many readings as parameters and one more the correction would divide by zero.
    if (readings >= kDoubleUncorrectedFrom || readings == kDoubleParameters + 1)
        return base;
    return base + 2 * k * (k + 1) / (n - k - 1);
}

double single_criterion(std::size_t readings, double rss) {
    const double k = 3, n = static_cast<double>(readings);
    const double base = 2 * k + n * std::log(rss);
    if (readings >= kSingleUncorrectedFrom)
        return base;
    return base + 2 * k * (k + 1) / (n - k - 1);
}

OrderedMap<std::vector<double>> lag_cut(const OrderedMap<std::vector<double>>& traces) {
    OrderedMap<std::vector<double>> cut;
    for (const auto& [key, trace] : traces) {
        if (is_reserved_key(key))
            continue;
        auto from = trace.begin() + static_cast<std::ptrdiff_t>(turning_position(trace));
        cut[key] = std::vector<double>(from, trace.end());
    }
    return cut;
}

std::vector<WellFits> fit_trimmed(const OrderedMap<std::vector<double>>& trimmed,
                                  const OrderedMap<std::vector<double>>& traces,
                                  const std::vector<double>& times,
                                  const FittingSettings& settings) {
    std::vector<std::string> keys;
    for (const auto& entry : trimmed)
        keys.push_back(entry.first);
    const PlateInput plate{trimmed, traces, times};
    const std::vector<WellWork> work =
        work_on_all(plate, keys, settings.threads, settings.first_cap);
    std::vector<WellFits> wells;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        wells.push_back(well_fits(keys[i], work[i], trimmed.at(keys[i]).size()));
        if (wells.back().failure)
            break;
    }
    return wells;
}

void FitterProgram::curve_analysis() {
    OrderedMap<std::vector<double>> cut = lag_cut(raw);
    for (auto it = cut.begin(); it != cut.end(); ++it)
        lag_splitted[it->first] = std::move(it.value());
}

void FitterProgram::single_fitting(const std::string& keys) {
    Fitted fit;
    try {
        auto axis = raw.find(kTimeKey);
        if (axis == raw.end())
            throw Failure("No datafile has been read!");
        fit = fit_single(
            well_input({lag_splitted, raw, axis->second}, keys, first_evaluation_cap));
    } catch (const std::exception& e) {
        throw Failure(well_message(keys, e));
    }
    store_single(*this, keys, fit);
}

void FitterProgram::double_fitting() {
    auto time = raw.find(kTimeKey);
    if (time == raw.end())
        throw Failure("No datafile has been read!");
    // Flags and minutes describe this run only.
    Akaike_single.clear();
    optwarn.clear();
    runtwarn.clear();
    x_minutes.clear();
    for (double t : time->second)
        x_minutes.push_back(t / 60);

    const std::vector<WellFits> wells =
        fit_trimmed(lag_splitted, raw, time->second, {fitting_threads, first_evaluation_cap});
    double k2_sum = 0;
    for (const WellFits& w : wells)
        k2_sum += store_well(*this, w);
    if (wells.empty())
        throw Failure("No well to fit: the mean slow rate is a division by zero");
    average_k2 = Number(k2_sum / static_cast<double>(double_fitted.size()));
}

}  // namespace tavrell
