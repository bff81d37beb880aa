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
// - Every ending of lmdif is returned, with its `Termination` (lmdif's info) and the point
//   lmdif ended at. Statuses 1 to 4 are an optimum. A fit that ends without one (the
//   evaluation cap, 5, or a tolerance too small for any further progress, 6 to 8) is a
//   result as well, and it alone is worth a second attempt; `failure()` says why in the words
//   with which SciPy's curve_fit refuses it. With SciPy's default tolerances lmdif never
//   reaches 6 or 7 (machine epsilon lies below ftol and xtol, so 1 or 2 is met first);
//   smaller `Tolerances` reach them.
// - A refusal before lmdif runs (N < p, values that are not finite numbers, times and
//   readings that differ in number, start values that do not fit the model, a cap not above
//   0) is thrown as a `Failure`. lmdif's own refusal (status 0) is returned as improper input.
// - lmdif counts evaluations in a 32-bit integer: a cap above `kLargestEvaluationCap` is run
//   with that cap, and a fit that reaches it ends as at any cap (status 5).
// - `floating_point_warning` is set when overflow, an invalid operation or a division by zero
//   was raised where numpy would warn: while the model and its residuals were evaluated, or
//   while their sum of squares and the covariance were formed.
// - Fits may run on several threads at once; each fit runs whole on its calling thread.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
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

// How lmdif ended; the value is lmdif's info.
enum class Termination {
    ImproperInput = 0,
    SumOfSquaresConverged = 1,  // relative reductions of the sum of squares at most ftol
    ParametersConverged = 2,    // relative change of the parameters at most xtol
    BothConverged = 3,          // 1 and 2
    Orthogonal = 4,             // residuals orthogonal to the Jacobian's columns within gtol
    EvaluationCap = 5,
    SumOfSquaresToleranceTooSmall = 6,   // no further reduction of the sum of squares
    ParameterToleranceTooSmall = 7,      // no further improvement of the parameters
    OrthogonalityToleranceTooSmall = 8,  // residuals orthogonal to machine precision
};

// An optimum was found (1 to 4).
bool converged(Termination t);
// Ended without an optimum (5 to 8): worth a second attempt.
bool without_optimum(Termination t);
// What the termination means, in the words of SciPy's leastsq.
const char* termination_meaning(Termination t);

struct FitResult {
    std::vector<double> params;                   // where lmdif ended
    std::vector<std::vector<double>> covariance;  // rows and columns in parameter order
    std::int64_t evaluations = 0;                 // model evaluations made by the call
    // A second attempt's result: the evaluations of the first attempt, which it follows.
    std::optional<std::int64_t> first_attempt_evaluations;
    std::int64_t evaluation_cap = 0;  // the cap lmdif ran with
    Termination termination = Termination::ImproperInput;
    int status = 0;           // lmdif's info, 1 to 4 on success
    std::string stop_reason;  // what the status means
    bool covariance_warning = false;
    bool floating_point_warning = false;

    bool converged() const { return tavrell::converged(termination); }
    // Model evaluations of every attempt.
    std::int64_t total_evaluations() const {
        return evaluations + first_attempt_evaluations.value_or(0);
    }
    // Why the fit gives no parameters to keep; empty when it converged.
    std::string failure() const;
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

// The two relative tolerances of the stopping tests; the fitting run keeps SciPy's defaults.
struct Tolerances {
    double sum_of_squares = kSumOfSquaresTolerance;  // ftol
    double parameters = kParameterTolerance;         // xtol
};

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
                    std::span<const double> start, std::int64_t max_evaluations,
                    const Tolerances& tolerances = {});

}  // namespace tavrell
