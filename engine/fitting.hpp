// The pieces of the fitting run that are worth checking on their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/fitter.hpp"
#include "engine/values.hpp"

namespace tavrell {

// How a fitting run works. The results do not depend on the number of threads.
struct FittingSettings {
    unsigned threads = 0;  // worker threads; 0: one per usable core
    std::int64_t first_cap = kFirstEvaluationCap;  // evaluation cap of a fit's first attempt
};

// One well's outcome of a fitting run, in the order the run decides it: the double fit's
// warnings, its record (faster phase first), then the single fit, its corrected Akaike
// criterion and whether that criterion prefers it to the double fit's. A well that fails
// keeps what was decided before the failure, and `failure` says why, naming the well.
struct WellFits {
    std::string key;
    bool covariance_warning = false;
    bool floating_point_warning = false;
    std::optional<FitRecord> double_fit;
    std::optional<SingleFitRecord> single_fit;
    double single_criterion = 0.0;
    bool single_preferred = false;
    std::optional<std::string> failure;
};

// The lag cut: every well of `traces` (not the time axis nor the cycle numbers) from its
// turning position on, in the order of `traces`.
OrderedMap<std::vector<double>> lag_cut(const OrderedMap<std::vector<double>>& traces);

// Fits every trimmed trace with both models, given the untrimmed traces (for the start
// values) and the time axis. Returns the wells in the order of `trimmed` up to and including
// the first one that fails: the wells after it are not needed.
std::vector<WellFits> fit_trimmed(const OrderedMap<std::vector<double>>& trimmed,
                                  const OrderedMap<std::vector<double>>& traces,
                                  const std::vector<double>& times,
                                  const FittingSettings& settings);

// Position of the first reading whose next increment is smaller than the one before it,
// searched over positions 0 ... n - 6; 0 when there is none (a straight or ever steeper rise,
// or at most 5 readings).
std::size_t turning_position(const std::vector<double>& trace);

// Start values of the double model (A1, k1, A2, k2, y0) from the well's trimmed trace, its
// untrimmed trace and the time axis. Refuses, naming the well, a turning time of 0.
std::array<double, 5> double_start_values(const std::string& key,
                                          const std::vector<double>& trimmed,
                                          const std::vector<double>& trace,
                                          const std::vector<double>& time_axis);

// A fit as the fitting run makes it: a fit without optimum is made again from the same start
// values with kSecondAttemptFactor times the first attempt's cap, and that result, holding
// the first attempt's evaluations, is returned. Any other ending is returned as it is.
FitResult fit_in_two_attempts(const CurveModel& model, std::span<const double> t,
                              std::span<const double> y, std::span<const double> start,
                              std::int64_t first_cap);

// Corrected Akaike criteria of the double (5 parameters) and single (3 parameters) model
// for N readings and the residual sum of squares.
double double_criterion(std::size_t readings, double rss);
double single_criterion(std::size_t readings, double rss);

}  // namespace tavrell
