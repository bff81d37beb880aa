// Unweighted, unconstrained nonlinear least squares by MINPACK's lmdif (Levenberg-Marquardt
// with forward-difference derivatives), called with the settings, residuals and covariance
// that SciPy's curve_fit uses, so that a fit gives SciPy's numbers to the last bit.
//
// Contract:
// - The parameters minimise the sum of squared residuals model(t) - y. The residuals are the
//   doubles that numpy computes for the same model: the same operations in the same order,
//   with the C library's exp.
// - The covariance is inv(R'R) * RSS / (N - p), R being the pivoted triangular factor of the
//   Jacobian that lmdif returns (inverted as LAPACK's dtrtri inverts it). When R has an exact
//   zero on its diagonal, or N <= p, every entry is +infinity and `covariance_warning` is set.
// - `NoOptimum` is thrown when lmdif stops at the evaluation cap (status 5) or because no
//   further improvement is possible (statuses 6 to 8); it alone is worth a second attempt.
// - Any other refusal (N < p, values that are not finite numbers, times and readings that
//   differ in number, lmdif's status 0) is a `Failure`.
// - lmdif counts evaluations in a 32-bit integer: a cap above `kLargestEvaluationCap` is run
//   with that cap, and a fit that reaches it ends as at any cap (with `NoOptimum`).
// - `floating_point_warning` is set when overflow, an invalid operation or a division by zero
//   was raised where numpy would warn: while the model and its residuals were evaluated, or
//   while their sum of squares and the covariance were formed.
// - Fits may run on several threads at once; each fit runs whole on its calling thread.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/values.hpp"

namespace tavrell {

// The decays e^(-k t) at every time for up to two rates, kept between evaluations of a model.
// Each rate keeps its last two decays: a forward-difference Jacobian moves one rate and then
// returns to it, and the columns of the amplitudes and the baseline move no rate at all.
class Decays {
  public:
    explicit Decays(std::size_t times);
    const double* of(int slot, double rate, const double* t);

  private:
    struct Kept {
        double rate = 0;
        bool filled = false;
        std::vector<double> values;
    };
    std::array<std::array<Kept, 2>, 2> kept_;  // per rate: the newest first
};

// A model evaluated at every time at once: y[i] = model(t[i]; params). It must not allocate;
// it is called for every trial point and every derivative column.
struct CurveModel {
    int parameters;
    void (*evaluate)(const double* params, const double* t, double* y, std::size_t n,
                     Decays& decays);
};

// The model's values at the times.
std::vector<double> evaluate(const CurveModel& model, std::span<const double> params,
                             std::span<const double> t);

// -A1 e^(-k1 t) - A2 e^(-k2 t) + y0 with parameters A1, k1, A2, k2, y0.
extern const CurveModel kDoubleExponential;
// -A1 e^(-k1 t) + y0 with parameters A1, k1, y0.
extern const CurveModel kSingleExponential;

// The sum of the values as numpy's sum forms it (pairwise, in blocks of eight), so that sums
// of squares equal SciPy's to the last bit.
double numpy_sum(std::span<const double> values);

struct FitResult {
    std::vector<double> params;
    std::vector<std::vector<double>> covariance;  // rows and columns in parameter order
    std::int64_t evaluations = 0;                 // model evaluations made by the call
    int status = 0;                               // lmdif's info, 1 to 4 on success
    std::string stop_reason;                      // what the status means
    bool covariance_warning = false;
    bool floating_point_warning = false;
};

// The fit stopped without an optimum.
struct NoOptimum : Failure {
    using Failure::Failure;
};

// The stopping tests and the step control as SciPy's leastsq sets them for lmdif: relative
// tolerances of the sum of squares and of the parameters at sqrt(machine epsilon) as leastsq
// writes it, no test on the gradient, forward differences with steps of sqrt(machine
// epsilon) relative, automatic scaling by the Jacobian's column norms (mode 1) and an
// initial step bound of 100 times the scaled start values.
inline constexpr double kSumOfSquaresTolerance = 1.49012e-8;                              // ftol
inline constexpr double kParameterTolerance = 1.49012e-8;                                 // xtol
inline constexpr double kGradientTolerance = 0.0;                                         // gtol
inline constexpr double kDifferenceStepSquared = std::numeric_limits<double>::epsilon();  // epsfcn
inline constexpr double kStepBoundFactor = 100.0;                                         // factor

// Evaluation caps of the fitting run: the first attempt, and the factor of the second one.
inline constexpr std::int64_t kFirstEvaluationCap = 1'200'000'000;
inline constexpr std::int64_t kSecondAttemptFactor = 1000;
// The largest cap lmdif can keep: its counter may pass the cap by up to one Jacobian of at
// most five columns before it tests it, and must stay within a 32-bit integer.
inline constexpr std::int64_t kLargestEvaluationCap = INT_MAX - 5;

// Running totals over every call of this process, for measuring: fits made and the model
// evaluations they needed.
std::int64_t fits_made();
std::int64_t model_evaluations_made();

FitResult curve_fit(const CurveModel& model, std::span<const double> t, std::span<const double> y,
                    std::span<const double> start, std::int64_t max_evaluations);

}  // namespace tavrell
