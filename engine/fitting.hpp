// The pieces of the fitting run that are worth checking on their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/fitter.hpp"

namespace tavrell {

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
