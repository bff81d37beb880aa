// The calibration line's arithmetic: the least-squares line as scipy.stats.linregress forms
// it, the uncertainty of an amount read back from the line (inverse prediction), Student's t
// quantile for its interval, and the warnings about a calibration that is weak.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core_program.hpp"

namespace tavrell {

struct StraightLine {
    double slope;
    double intercept;
    double r;  // Pearson's correlation coefficient
};

// Ordinary least squares of y on x with linregress's own arithmetic, so that slope,
// intercept and r are its doubles: means by numpy's pairwise sum, the biased covariance
// terms as a sum of products in order scaled by 1/n, r clipped to [-1, 1] and 0 when x or y
// has no spread. The caller decides what counts as a usable line.
StraightLine linregress(std::span<const double> x, std::span<const double> y);

// The quantile of Student's t distribution with the given degrees of freedom (> 0) at
// probability p in (0, 1).
double student_t_quantile(double p, double degrees_of_freedom);

// What the inverse prediction needs of a calibration line, taken from the stored analysis:
// the effective calibration points (x_pmol, calAmplitude) and the stored slope and intercept.
struct LineStatistics {
    std::size_t n = 0;  // effective calibration wells
    double slope = 0;
    double intercept = 0;
    double r_squared = 0;
    double mean_y = 0;         // mean amplitude of the calibration wells
    double sum_squares_x = 0;  // sum of (x - mean x)^2
    double residual_sd = 0;    // s_y/x: sqrt(sum of squared residuals / (n - 2)); NaN for n < 3
    double t_quantile = 0;     // t(0.975, n - 2); NaN for n < 3
};

// None when the analysis holds no usable line (no calculation, or its points are missing).
std::optional<LineStatistics> line_statistics(const AnalysisState& s);

// The standard error of an amount and its 95 % interval.
struct AmountUncertainty {
    double se;
    double low;
    double high;
};

// Inverse prediction of one reading y0 (an amplitude) whose amount on the line is x0:
// s_x0 = (s_y/x / b) sqrt(1 + 1/n + (y0 - mean y)^2 / (b^2 sum (x - mean x)^2)) and
// x0 -/+ t(0.975, n - 2) s_x0. None when the line has fewer than three points.
std::optional<AmountUncertainty> inverse_prediction(const LineStatistics& line, double y0,
                                                    double x0);

// The uncertainty of a well's amount: for a well whose amount was read from the line (a
// numeric result, not a calibration well, with a fit record). None otherwise.
std::optional<AmountUncertainty> amount_uncertainty(const AnalysisState& s,
                                                    const LineStatistics& line,
                                                    const std::string& key);

// Why an amount read from the line has no interval, or the empty text when it can have one.
std::string missing_interval_reason(const LineStatistics& line);

// Warnings about the calibration as it stands: too few effective wells, a poor R², most
// calibration wells rejected by the checks, fewer than two distinct amounts. They change no
// result. Empty when no calibration well is marked.
std::vector<std::string> calibration_warnings(const AnalysisState& s);

}  // namespace tavrell
