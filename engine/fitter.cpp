#include "engine/fitter.hpp"

#include <atomic>
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>

#include <Eigen/Dense>
#include <unsupported/Eigen/LevenbergMarquardt>
#include <unsupported/Eigen/NumericalDiff>

#include "engine/number_text.hpp"

namespace tavrell {

namespace {

// e^x for |x| <= 708 (so the result is a normal number), accurate to about one unit in the
// last place, written so that the compiler vectorises it: x = n ln2 + r with |r| <= ln2 / 2
// (Cody-Waite), e^r by its Taylor polynomial of degree 13, 2^n from the exponent bits. It
// raises no floating-point exception in that range.
inline double exp_in_range(double x) {
    constexpr double kLog2e = 1.4426950408889634;
    constexpr double kShift = 0x1.8p52;  // adding it rounds to an integer
    // ln 2 = kLn2Hi + kLn2Lo; kLn2Hi ends in 21 zero bits, so n * kLn2Hi is exact without
    // a fused multiply-add.
    constexpr double kLn2Hi = 0x1.62e42feep-1;
    constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
    const double shifted = x * kLog2e + kShift;
    const double n = shifted - kShift;
    const double r = (x - n * kLn2Hi) - n * kLn2Lo;
    double p = 1.0 / 6227020800.0;  // 1/13!
    constexpr double kInverseFactorials[] = {1.0 / 479001600.0,
                                             1.0 / 39916800.0,
                                             1.0 / 3628800.0,
                                             1.0 / 362880.0,
                                             1.0 / 40320.0,
                                             1.0 / 5040.0,
                                             1.0 / 720.0,
                                             1.0 / 120.0,
                                             1.0 / 24.0,
                                             1.0 / 6.0,
                                             0.5,
                                             1.0,
                                             1.0};
    for (double c : kInverseFactorials)
        p = p * r + c;
    const std::int64_t exponent =
        std::bit_cast<std::int64_t>(shifted) - std::bit_cast<std::int64_t>(kShift) + 1023;
    return p * std::bit_cast<double>(exponent << 52);
}

// True when some -k t leaves the range of exp_in_range (or is not a number); found with
// integer operations on the bits, which raise no floating-point exception.
inline bool outside_fast_range(double k, const double* t, std::size_t n) {
    constexpr std::uint64_t kLimit = std::bit_cast<std::uint64_t>(708.0);
    constexpr std::uint64_t kMagnitude = 0x7fffffffffffffffull;
    std::uint64_t outside = 0;
    for (std::size_t i = 0; i < n; ++i)
        outside |= (std::bit_cast<std::uint64_t>(-k * t[i]) & kMagnitude) > kLimit;
    return outside != 0;
}

// The model kernels have one clone per instruction set, picked at load time. Without
// contraction every clone computes the same values to the last bit.
// Sanitizer builds go without them: the clones' resolvers run before the sanitizer runtime.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TAVRELL_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TAVRELL_VECTOR_CLONES
#endif

// e[i] = e^(-k t[i]) for every time.
TAVRELL_VECTOR_CLONES
void decay(double k, const double* t, double* e, std::size_t n) {
    if (outside_fast_range(k, t, n)) {
        for (std::size_t i = 0; i < n; ++i)
            e[i] = std::exp(-k * t[i]);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        e[i] = exp_in_range(-k * t[i]);
}

TAVRELL_VECTOR_CLONES
void double_exponential(const double* p, const double* t, double* y, std::size_t n,
                        Decays& decays) {
    const double A1 = p[0], A2 = p[2], y0 = p[4];
    const double* e1 = decays.of(0, p[1], t);
    const double* e2 = decays.of(1, p[3], t);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = -A1 * e1[i] - A2 * e2[i] + y0;
}

TAVRELL_VECTOR_CLONES
void single_exponential(const double* p, const double* t, double* y, std::size_t n,
                        Decays& decays) {
    const double A1 = p[0], y0 = p[2];
    const double* e1 = decays.of(0, p[1], t);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = -A1 * e1[i] + y0;
}

constexpr int kWatchedFlags = FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;

// What the evaluations of one call have seen; shared by the copies of the functor that
// NumericalDiff makes.
struct Tally {
    explicit Tally(std::size_t times) : decays(times) {}

    std::int64_t evaluations = 0;
    bool floating_point = false;
    // The last point evaluated and its residuals: the solver asks for the derivatives where
    // it evaluated last, and forward differences start with the residuals there.
    Eigen::VectorXd last_point;
    Eigen::VectorXd last_residuals;
    Decays decays;
};

// The pivoted QR of the solver's steps.
// - As in MINPACK, the Jacobian counts as rank deficient only where R has an exact zero on its
//   diagonal; Eigen's default would already drop a direction whose pivot is below 1e-15 of
//   the largest, and steer ill-conditioned fits elsewhere than lmdif does.
// - It is computed into storage that the thread keeps, so a step allocates nothing for it,
//   and R is only its square upper block, which is all the solver reads of it.
class StepQR {
  public:
    using Decomposition = Eigen::ColPivHouseholderQR<Eigen::MatrixXd>;
    using MatrixType = Eigen::MatrixXd;
    using Scalar = double;
    using StorageIndex = Decomposition::StorageIndex;

    explicit StepQR(const Eigen::MatrixXd& jac) : kept_(kept()) {
        kept_.qr.compute(jac);
        kept_.r = kept_.qr.matrixR().topRows(jac.cols());
    }
    Eigen::ComputationInfo info() const { return kept_.qr.info(); }
    const Eigen::MatrixXd& matrixR() const { return kept_.r; }
    const Decomposition::PermutationType& colsPermutation() const {
        return kept_.qr.colsPermutation();
    }
    Decomposition::HouseholderSequenceType matrixQ() const { return kept_.qr.matrixQ(); }
    Eigen::Index rank() const { return kept_.qr.rank(); }

  private:
    struct Kept {
        Kept() { qr.setThreshold(std::numeric_limits<double>::denorm_min()); }
        Decomposition qr;
        Eigen::MatrixXd r;
    };
    static Kept& kept() {
        thread_local Kept k;
        return k;
    }
    Kept& kept_;
};

// The residuals model(t) - y for the LM solver. Writes into the solver's own vector.
struct Residuals : Eigen::DenseFunctor<double> {
    using QRSolver = StepQR;

    Residuals(const CurveModel& model, std::span<const double> t, std::span<const double> y,
              Tally& tally)
        : DenseFunctor(model.parameters, static_cast<int>(y.size())),
          model_(&model),
          t_(t.data()),
          y_(y.data()),
          tally_(&tally) {}

    int operator()(const InputType& p, ValueType& f) const {
        if (tally_->last_point.size() == p.size() &&
            (tally_->last_point.array() == p.array()).all()) {
            f = tally_->last_residuals;
            return 0;
        }
        const std::size_t n = static_cast<std::size_t>(values());
        // Clearing the flags is slow; it is needed only when some are already raised.
        if (int raised = std::fetestexcept(kWatchedFlags))
            std::feclearexcept(raised);
        model_->evaluate(p.data(), t_, f.data(), n, tally_->decays);
        double* out = f.data();
        for (std::size_t i = 0; i < n; ++i)
            out[i] -= y_[i];
        if (std::fetestexcept(kWatchedFlags))
            tally_->floating_point = true;
        ++tally_->evaluations;
        tally_->last_point = p;
        tally_->last_residuals = f;
        return 0;
    }

  private:
    const CurveModel* model_;
    const double* t_;
    const double* y_;
    Tally* tally_;
};

// Forward differences (NumericalDiff) that stop the solver when a derivative is not a
// finite number: from there no step could be trusted, and the solver would only wander
// until its evaluation cap.
struct Differences : Eigen::NumericalDiff<Residuals> {
    using Eigen::NumericalDiff<Residuals>::NumericalDiff;

    int df(const InputType& x, JacobianType& jac) const {
        int count = Eigen::NumericalDiff<Residuals>::df(x, jac);
        return jac.allFinite() ? count : -1;
    }
};

std::string count_text(std::int64_t n) {
    return number_text(Number::whole(static_cast<double>(n)));
}

bool all_finite(std::span<const double> values) {
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

void check_input(const CurveModel& model, std::span<const double> t, std::span<const double> y,
                 std::span<const double> start) {
    if (y.size() > t.size())
        throw Failure("there are more readings (" + count_text(y.size()) + ") than times (" +
                      count_text(t.size()) + ")");
    if (y.size() != t.size())
        throw Failure("there are fewer readings (" + count_text(y.size()) + ") than times (" +
                      count_text(t.size()) + ")");
    if (y.size() < static_cast<std::size_t>(model.parameters))
        throw Failure("the fit needs at least " + count_text(model.parameters) +
                      " readings, there are " + count_text(y.size()));
    if (!all_finite(t) || !all_finite(y))
        throw Failure("the readings or the times are not all finite numbers");
    if (start.size() != static_cast<std::size_t>(model.parameters) || !all_finite(start))
        throw Failure("the start values are not finite numbers");
}

using Matrix = Eigen::MatrixXd;

std::vector<std::vector<double>> rows_of(const Matrix& m) {
    std::vector<std::vector<double>> rows(m.rows(), std::vector<double>(m.cols()));
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j)
            rows[i][j] = m(i, j);
    return rows;
}

// inv(J'J) from the pivoted QR of J (J P = Q R, so inv(J'J) = P inv(R) inv(R)' P'); false
// when R has a zero on its diagonal or the inverse is not finite.
bool unscaled_covariance(const Matrix& jac, Matrix& out) {
    const Eigen::Index p = jac.cols();
    Eigen::ColPivHouseholderQR<Matrix> qr(jac);
    Matrix r = qr.matrixR().topLeftCorner(p, p).triangularView<Eigen::Upper>();
    for (Eigen::Index i = 0; i < p; ++i)
        if (r(i, i) == 0.0)
            return false;
    Matrix inv_r = r.triangularView<Eigen::Upper>().solve(Matrix::Identity(p, p));
    Matrix inv = inv_r * inv_r.transpose();
    out = qr.colsPermutation() * inv * qr.colsPermutation().transpose();
    return out.allFinite();
}

void check_status(Eigen::LevenbergMarquardtSpace::Status status, std::int64_t cap) {
    using namespace Eigen::LevenbergMarquardtSpace;
    switch (status) {
        case RelativeReductionTooSmall:
        case RelativeErrorTooSmall:
        case RelativeErrorAndReductionTooSmall:
        case CosinusTooSmall:
            return;
        case TooManyFunctionEvaluation:
            throw NoOptimum(
                "Optimal parameters not found: the number of model evaluations "
                "reached " +
                count_text(cap) + ".");
        case FtolTooSmall:
        case XtolTooSmall:
        case GtolTooSmall:
            throw NoOptimum(
                "Optimal parameters not found: no further improvement of the fit "
                "is possible.");
        case UserAsked:
            throw Failure("the fit met derivatives that are not finite numbers");
        default:
            throw Failure("the fitter refused its input");
    }
}

std::atomic<std::int64_t> all_fits{0};
std::atomic<std::int64_t> all_evaluations{0};

// Adds one call's evaluations to the totals, whichever way the call ends.
struct TallyReport {
    const Tally& tally;
    ~TallyReport() {
        all_fits.fetch_add(1, std::memory_order_relaxed);
        all_evaluations.fetch_add(tally.evaluations, std::memory_order_relaxed);
    }
};

}  // namespace

void prepare_parallel_fits() {
    Eigen::initParallel();
}

std::int64_t fits_made() {
    return all_fits.load();
}
std::int64_t model_evaluations_made() {
    return all_evaluations.load();
}

Decays::Decays(std::size_t times)
    : values_{std::vector<double>(times), std::vector<double>(times)} {
    rates_.fill(std::numeric_limits<double>::quiet_NaN());
    fresh_.fill(true);
}

const double* Decays::of(int slot, double rate, const double* t) {
    double* e = values_[slot].data();
    if (fresh_[slot] ||
        std::bit_cast<std::uint64_t>(rate) != std::bit_cast<std::uint64_t>(rates_[slot])) {
        decay(rate, t, e, values_[slot].size());
        rates_[slot] = rate;
        fresh_[slot] = false;
    }
    return e;
}

std::vector<double> evaluate(const CurveModel& model, std::span<const double> params,
                             std::span<const double> t) {
    std::vector<double> y(t.size());
    Decays decays(t.size());
    model.evaluate(params.data(), t.data(), y.data(), t.size(), decays);
    return y;
}

const CurveModel kDoubleExponential{5, double_exponential};
const CurveModel kSingleExponential{3, single_exponential};

FitResult curve_fit(const CurveModel& model, std::span<const double> t, std::span<const double> y,
                    std::span<const double> start, std::int64_t max_evaluations) {
    check_input(model, t, y, start);
    Tally tally(y.size());
    TallyReport report{tally};
    Differences functor{Residuals(model, t, y, tally)};
    Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXd>(start.data(), start.size());
    Eigen::VectorXd f(y.size());
    functor(x, f);
    if (!f.allFinite())
        throw Failure("the model is not finite at the start values");

    // MINPACK lmdif's defaults: ftol = xtol = sqrt(machine epsilon), gtol = 0, factor 100,
    // epsfcn 0 (machine precision), automatic scaling by the Jacobian's column norms.
    Eigen::LevenbergMarquardt<Differences> lm(functor);
    lm.setFtol(1.49012e-8);
    lm.setXtol(1.49012e-8);
    lm.setGtol(0.0);
    lm.setFactor(100.0);
    lm.setEpsilon(0.0);
    lm.setMaxfev(static_cast<Eigen::Index>(max_evaluations));
    check_status(lm.minimize(x), max_evaluations);

    FitResult result;
    result.params.assign(x.data(), x.data() + x.size());
    const Eigen::Index n = static_cast<Eigen::Index>(y.size());
    const Eigen::Index p = model.parameters;
    Matrix jac(n, p);
    Matrix cov;
    bool invertible = functor.df(x, jac) >= 0 && unscaled_covariance(jac, cov);
    if (invertible && n > p) {
        functor(x, f);
        cov *= f.squaredNorm() / static_cast<double>(n - p);
    } else {
        cov = Matrix::Constant(p, p, std::numeric_limits<double>::infinity());
        result.covariance_warning = true;
    }
    result.covariance = rows_of(cov);
    result.evaluations = tally.evaluations;
    result.floating_point_warning = tally.floating_point;
    return result;
}

}  // namespace tavrell
