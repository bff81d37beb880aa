// Unweighted, unconstrained nonlinear least squares by Levenberg-Marquardt with forward-
// difference derivatives: Eigen's port of MINPACK lmdif with lmdif's default settings.
//
// Contract:
// - The parameters minimise the sum of squared residuals model(t) - y.
// - The covariance is inv(J'J) at the solution times RSS / (N - p); when J'J cannot be
//   inverted or N <= p, every entry is +infinity and `covariance_warning` is set.
// - `NoOptimum` is thrown when the evaluation cap is reached or no further improvement is
//   possible (tolerances too small for the machine); it alone is worth a second attempt.
// - Any other refusal (N < p, values that are not finite numbers, times and readings that
//   differ in number) is a `Failure`.
// - `floating_point_warning` is set when overflow, an invalid operation or a division by zero
//   was raised while the model was evaluated.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/values.hpp"

namespace tavrell {

// The decays e^(-k t) at every time for up to two rates, kept between evaluations of a model:
// a rate that is the same as at the last evaluation (as in most columns of a forward-
// difference Jacobian) reuses its decay.
class Decays {
  public:
    explicit Decays(std::size_t times);
    const double* of(int slot, double rate, const double* t);

  private:
    std::array<double, 2> rates_;
    std::array<bool, 2> fresh_;
    std::array<std::vector<double>, 2> values_;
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

struct FitResult {
    std::vector<double> params;
    std::vector<std::vector<double>> covariance;  // rows and columns in parameter order
    std::int64_t evaluations = 0;                 // model evaluations made by the call
    bool covariance_warning = false;
    bool floating_point_warning = false;
};

// The fit stopped without an optimum.
struct NoOptimum : Failure {
    using Failure::Failure;
};

inline constexpr std::int64_t kFirstEvaluationCap = 1'200'000'000;
inline constexpr std::int64_t kSecondAttemptFactor = 1000;

// Running totals over every call of this process, for measuring: fits made and the model
// evaluations they needed.
std::int64_t fits_made();
std::int64_t model_evaluations_made();

// Eigen's one-time set-up, made before fits run on several threads at once.
void prepare_parallel_fits();

FitResult curve_fit(const CurveModel& model, std::span<const double> t, std::span<const double> y,
                    std::span<const double> start, std::int64_t max_evaluations);

}  // namespace tavrell
