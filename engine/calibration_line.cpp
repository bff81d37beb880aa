/*
 * Fits the calibration line and works out how uncertain the amounts read from it are.
 * line_statistics condenses the stored points and line into one record, provided the two still
 * belong together; inverse_prediction turns that record and one amplitude into a standard error
 * and an interval, and amount_uncertainty selects the wells for which this applies. The t quantile
 * comes from numerically inverting a tail probability. The analysis state is only read, so these
 * functions can be called at any time between calculations.
 */
#include "engine/calibration_line.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "engine/fitter.hpp"

namespace tavrell {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kConfidence = 0.95;
constexpr std::size_t kFewestSoundWells = 3;  // two points always lie on a line
constexpr double kLowestSoundR2 = 0.98;

// The count is the divisor, so callers must pass at least one value.
double mean(std::span<const double> v) {
    return numpy_sum(v) / static_cast<double>(v.size());
}

// Sum of the products a[i] * b[i], in order, as the reference BLAS forms the dot products
// that numpy's covariance asks it for.
double sum_of_products(std::span<const double> a, std::span<const double> b) {
    // The length is taken from a alone, so b must be at least as long. Adding in another order
    // could change the last bits of the sum.
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

std::vector<double> deviations(std::span<const double> v, double centre) {
    std::vector<double> d(v.begin(), v.end());
    for (double& e : d)
        e -= centre;
    return d;
}

// ---- Student's t distribution ---------------------------------------------------------------

// Continued fraction of the regularized incomplete beta function (modified Lentz).
double beta_fraction(double a, double b, double x) {
    constexpr double kTiny = 1e-300;
    // Keeps a vanishing denominator from causing a division by zero in the recurrences below.
    auto guard = [](double v) { return std::abs(v) < kTiny ? kTiny : v; };
    double c = 1, d = 1 / guard(1 - (a + b) * x / (a + 1)), h = d;
    for (int m = 1; m <= 1000; ++m) {
        // Each pass applies two coefficients of the fraction, the even one here and the odd one
        // after it, and multiplies both corrections into h.
        const double even = m * (b - m) * x / ((a - 1 + 2 * m) * (a + 2 * m));
        d = 1 / guard(1 + even * d);
        c = guard(1 + even / c);
        h *= d * c;
        const double odd = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 1 + 2 * m));
        d = 1 / guard(1 + odd * d);
        c = guard(1 + odd / c);
        const double step = d * c;
        h *= step;
        // The double nearest to 1 is about 1.1e-16 away, so this holds only once a step is exactly
        // 1; otherwise the 1000 passes end the loop.
        if (std::abs(step - 1) < 1e-16)
            break;
    }
    return h;
}

// The upper tail P(T > t) for t >= 0: half the regularized incomplete beta function
// I_x(v/2, 1/2) at x = v / (v + t^2), with 1 - x computed as such, not subtracted.
double t_upper_tail(double t, double v) {
    const double a = v / 2, b = 0.5;
    const double x = v / (v + t * t), one_minus_x = t * t / (v + t * t);
    // Logarithms keep the gamma functions from overflowing at large v. As x = 1 / (1 + t^2/v), the
    // log1p term is a times log x. At t = 0 the last logarithm is minus infinity, front becomes 0
    // and the result is 0.5.
    const double log_front = std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) -
                             a * std::log1p(t * t / v) + b * std::log(one_minus_x);
    const double front = std::exp(log_front);
    // The fraction converges quickly only on this side; beyond it the symmetry I_x(a, b) = 1 -
    // I_(1-x)(b, a) is used. With v = 4 the limit is 3 / 4.5 = 0.667: t = 2 gives x = 0.5 and
    // comes here, t = 1 gives x = 0.8 and takes the other form.
    if (x < (a + 1) / (a + b + 2))
        return 0.5 * front * beta_fraction(a, b, x) / a;
    return 0.5 * (1 - front * beta_fraction(b, a, one_minus_x) / b);
}

// The tail's slope is minus this density, which is what the Newton step below divides by.
double t_density(double t, double v) {
    const double log_c = std::lgamma((v + 1) / 2) - std::lgamma(v / 2) - 0.5 * std::log(v * M_PI);
    return std::exp(log_c - (v + 1) / 2 * std::log1p(t * t / v));
}

// The positive t whose upper tail is q (0 < q < 1/2): Newton steps on the tail, kept inside
// a bracket that bisection narrows whenever a step would leave it.
double t_for_upper_tail(double q, double v) {
    double lo = 0, hi = 1;
    // Establishes the bracket: the tail is 0.5, above q, at lo = 0 and at most q at hi. For q =
    // 0.025 and v = 2 (t = 4.303), hi goes 1, 2, 4, 8 and the search starts at 4.
    while (t_upper_tail(hi, v) > q)
        hi *= 2;
    double t = hi / 2;
    for (int i = 0; i < 200; ++i) {
        const double excess = t_upper_tail(t, v) - q;
        if (excess > 0)
            lo = t;
        else
            hi = t;
        // The sign is plus because the tail falls as t grows: too large a tail means t must
        // increase.
        double next = t + excess / t_density(t, v);
        // Written as a negation so that a NaN step also falls back to bisection.
        if (!(next > lo && next < hi))
            next = (lo + hi) / 2;
        if (std::abs(next - t) <= 4 * std::numeric_limits<double>::epsilon() * t)
            return next;
        t = next;
    }
    return t;
}

// ---- Helpers over the analysis ----------------------------------------------------------------

template <class V>
bool has_key(const OrderedMap<V>& map, const std::string& key) {
    return map.find(key) != map.end();
}

std::string wells(std::size_t n) {
    return fmt::format("{} calibration well{}", n, n == 1 ? "" : "s");
}

// Whether the stored line is the line of the stored points. It is not after a calculation
// that failed once it had taken new points, which leaves the earlier line in place.
bool line_through(std::span<const double> x, std::span<const double> y, double slope,
                  double intercept) {
    // Refits the points and compares with a relative tolerance of 1e-9. The slope joins the
    // intercept's scale so that an intercept near 0 does not demand an exact match: slope 200 and
    // intercept 0 allow a difference of 2e-7. A NaN on either side counts as no match.
    const StraightLine line = linregress(x, y);
    auto close = [](double a, double b, double scale) { return std::abs(a - b) <= 1e-9 * scale; };
    return close(line.slope, slope, std::abs(slope)) &&
           close(line.intercept, intercept, std::abs(intercept) + std::abs(slope));
}

}  // namespace

StraightLine linregress(std::span<const double> x, std::span<const double> y) {
    const double n = static_cast<double>(x.size());
    const double xmean = mean(x), ymean = mean(y);
    const std::vector<double> dx = deviations(x, xmean), dy = deviations(y, ymean);
    const double scale = 1.0 / n;  // numpy multiplies by the reciprocal of the count
    const double ssxm = sum_of_products(dx, dx) * scale;
    const double ssxym = sum_of_products(dx, dy) * scale;
    const double ssym = sum_of_products(dy, dy) * scale;
    double r = 0.0;
    if (ssxm != 0.0 && ssym != 0.0)
        r = std::clamp(ssxym / std::sqrt(ssxm * ssym), -1.0, 1.0);
    // When ssxm is 0 the slope and intercept are not finite, and callers must be ready for that.
    const double slope = ssxym / ssxm;
    return {slope, ymean - slope * xmean, r};
}

double student_t_quantile(double p, double degrees_of_freedom) {
    const double v = degrees_of_freedom;
    // The negated comparisons also catch NaN arguments.
    if (!(p > 0 && p < 1) || !(v > 0))
        return kNaN;
    if (p == 0.5)
        return 0.0;
    // With one degree of freedom the distribution is Cauchy's, whose quantile has a closed form; p
    // = 0.975 gives 12.706.
    if (v == 1)
        return std::tan(M_PI * (p - 0.5));
    // The search handles only tails below 1/2, so the lower half is found by symmetry: p = 0.025
    // searches for q = 0.025 and returns -t.
    const double t = t_for_upper_tail(p > 0.5 ? 1 - p : p, v);
    return p > 0.5 ? t : -t;
}

std::optional<LineStatistics> line_statistics(const AnalysisState& s) {
    const std::size_t n = s.x_pmol.size();
    if (!s.is_calibration_ready || !s.slope || s.slope->value == 0 || !s.R2 || n < 2 ||
        s.calAmplitude.size() != n)
        return std::nullopt;
    const std::vector<double> x(s.x_pmol.begin(), s.x_pmol.end());
    const std::vector<double>& y = s.calAmplitude;
    // Residuals of points that did not make this line would give a meaningless interval, so a
    // mismatch yields nothing.
    if (!line_through(x, y, s.slope->value, s.intercept.value))
        return std::nullopt;
    LineStatistics line;
    line.n = n;
    line.slope = s.slope->value;
    line.intercept = s.intercept.value;
    line.r_squared = s.R2->value;
    line.mean_y = mean(y);
    const std::vector<double> dx = deviations(x, mean(x));
    line.sum_squares_x = sum_of_products(dx, dx);
    std::vector<double> residuals(n);
    for (std::size_t i = 0; i < n; ++i)
        residuals[i] = y[i] - (line.intercept + line.slope * x[i]);
    line.residual_sd = kNaN;
    line.t_quantile = kNaN;
    // Two fitted parameters leave n - 2 degrees of freedom, which would be 0 for two wells. Five
    // wells give df = 3 and a quantile near 3.182 at probability 0.975.
    if (n >= kFewestSoundWells) {
        const double df = static_cast<double>(n - 2);
        line.residual_sd = std::sqrt(sum_of_products(residuals, residuals) / df);
        line.t_quantile = student_t_quantile(1 - (1 - kConfidence) / 2, df);
    }
    return line;
}

std::optional<AmountUncertainty> inverse_prediction(const LineStatistics& line, double y0,
                                                    double x0) {
    if (line.n < kFewestSoundWells)
        return std::nullopt;
    const double b = line.slope, n = static_cast<double>(line.n);
    const double dy = y0 - line.mean_y;
    // Under the root, 1 stands for the reading's own scatter, 1/n for the line's height and the
    // last term for distance from the centre. With residual_sd 1, b = 2, n = 4, dy = 4 and
    // sum_squares_x 5 it is 1 + 0.25 + 0.8 = 2.05, so se = 0.716. The absolute value keeps se
    // positive on a falling line.
    const double se = line.residual_sd / std::abs(b) *
                      std::sqrt(1 + 1 / n + dy * dy / (b * b * line.sum_squares_x));
    const double half_width = line.t_quantile * se;
    return AmountUncertainty{se, x0 - half_width, x0 + half_width};
}

std::optional<AmountUncertainty> amount_uncertainty(const AnalysisState& s,
                                                    const LineStatistics& line,
                                                    const std::string& key) {
    const auto result = s.result.find(key);
    const auto fit = s.double_fitted.find(key);
    if (result == s.result.end() || result->second.is_mark() || has_key(s.calib_all, key) ||
        fit == s.double_fitted.end())
        return std::nullopt;
    return inverse_prediction(line, fit->second.params[kA1], result->second.amount().value);
}

std::string missing_interval_reason(const LineStatistics& line) {
    if (line.n >= kFewestSoundWells)
        return "";
    return fmt::format("no interval: the line rests on {} only", wells(line.n));
}

std::vector<std::string> calibration_warnings(const AnalysisState& s) {
    std::vector<std::string> warnings;
    if (s.calib_all.empty())
        return warnings;
    std::set<double> levels;
    std::size_t rejected = 0;
    for (const auto& [key, amount] : s.calib_all) {
        levels.insert(amount.value);
        // Only wells still in calib_all are counted, so a leftover entry in zero cannot inflate
        // the share.
        rejected += has_key(s.zero, key) ? 1 : 0;
    }
    const std::size_t effective = s.x_pmol.size();
    if (effective > 0 && effective < kFewestSoundWells)
        warnings.push_back(fmt::format("The calibration line rests on only {}.", wells(effective)));
    if (effective > 0 && s.R2 && s.R2->value < kLowestSoundR2)
        warnings.push_back(fmt::format("The calibration line's R² is {:.6g}, below {}.",
                                       s.R2->value, kLowestSoundR2));
    // Doubling avoids integer division and asks for a strict majority: 3 of 6 stays silent, 4 of 6
    // warns.
    if (2 * rejected > s.calib_all.size())
        warnings.push_back(fmt::format("{} of {} were rejected by the checks.", rejected,
                                       wells(s.calib_all.size())));
    if (levels.size() < 2)
        warnings.push_back("The calibration amounts have fewer than two distinct levels.");
    return warnings;
}

}  // namespace tavrell
