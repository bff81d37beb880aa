/*
 * Fits a curve model to readings with lmdif and packs the outcome into a FitResult. curve_fit
 * checks the input, puts a Problem behind a thread-local pointer and runs lmdif, whose callback
 * evaluates the model through the Decays cache. The covariance is then built from the factor and
 * pivots that lmdif leaves in its work arrays. Floating-point flags are cleared and read around
 * chosen steps, so moving a step can change the warning, and regrouping a sum can change the last
 * bits of a result.
 */
#include "engine/fitter.hpp"

#include <lapack.h>
#include <minpack.h>

#include <atomic>
#include <bit>
#include <cfenv>
#include <cmath>
#include <utility>

#include "engine/exact_exp.hpp"
#include "engine/number_text.hpp"

namespace tavrell {

namespace {

// e[i] = e^(-k t[i]) for every time, the C library's exp (numpy's gives the same doubles)
// of the argument as numpy forms it: (-k) * t.
void decay(double k, const double* t, double* e, std::size_t n) {
    exp_of_scaled(-k, t, e, n);
}

// (-A1 e1 - A2 e2) + y0, the order in which numpy evaluates the expression.
void double_exponential(const double* p, const double* t, double* y, std::size_t n,
                        Decays& decays) {
    // The two rates use separate slots of the cache, so fetching e2 leaves the values behind e1
    // intact. With A1 = 2, A2 = 1 and y0 = 3 the curve starts at -2 - 1 + 3 = 0 for t = 0.
    const double minus_A1 = -p[0], A2 = p[2], y0 = p[4];
    const double* e1 = decays.of(0, p[1], t);
    const double* e2 = decays.of(1, p[3], t);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = minus_A1 * e1[i] - A2 * e2[i] + y0;
}

// The parameters are A1, k1, y0 here, so the baseline is p[2] and only slot 0 of the cache is
// used.
void single_exponential(const double* p, const double* t, double* y, std::size_t n,
                        Decays& decays) {
    const double minus_A1 = -p[0], y0 = p[2];
    const double* e1 = decays.of(0, p[1], t);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = minus_A1 * e1[i] + y0;
}

// Underflow and inexact results are left out: a decay fading to zero and ordinary rounding raise
// them in normal fits.
constexpr int kWatchedFlags = FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;

// Clears the watched flags; clearing is slow, so only when some are raised.
void clear_watched_flags() {
    if (int raised = std::fetestexcept(kWatchedFlags))
        std::feclearexcept(raised);
}

// The flags belong to the calling thread, so a fit on another thread cannot raise them here.
bool watched_flags_raised() {
    return std::fetestexcept(kWatchedFlags) != 0;
}

// What lmdif's callback needs, reached through a pointer per thread since the callback takes
// no context of its own.
struct Problem {
    // The model and both arrays are borrowed from the caller of curve_fit and must outlive the
    // lmdif run.
    const CurveModel& model;
    const double* t;
    const double* y;
    Decays decays;
    // Stays set once any evaluation of the fit has raised a watched flag.
    bool floating_point = false;
};

// Null outside a fit. The callback dereferences it unchecked, so a CurrentProblem must exist
// before lmdif runs.
thread_local Problem* current_problem = nullptr;

// lmdif's callback: the residuals model(t) - y at x.
void residuals(int* m, int*, double* x, double* fvec, int*) {
    Problem& p = *current_problem;
    const std::size_t n = static_cast<std::size_t>(*m);
    // Drops flags that lmdif's own arithmetic raised since the last call, so that they are not
    // charged to the model.
    clear_watched_flags();
    p.model.evaluate(x, p.t, fvec, n, p.decays);
    // fvec holds the model values first and the residuals after this loop. The flags are read
    // afterwards so that an overflow in the subtraction counts too.
    for (std::size_t i = 0; i < n; ++i)
        fvec[i] -= p.y[i];
    if (watched_flags_raised())
        p.floating_point = true;
}

// Makes `problem` the one of this thread's callback for the life of the guard.
class CurrentProblem {
  public:
    // Keeps the previous pointer and puts it back at the end, so guards may nest. Copying is
    // deleted because a copy would restore the pointer a second time.
    explicit CurrentProblem(Problem& problem) : before_(std::exchange(current_problem, &problem)) {}
    ~CurrentProblem() { current_problem = before_; }
    CurrentProblem(const CurrentProblem&) = delete;
    CurrentProblem& operator=(const CurrentProblem&) = delete;

  private:
    Problem* before_;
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
    // The sizes are compared before the values are scanned, and the later narrowing to int relies
    // on the checks below. Five readings for a five-parameter model pass, though their covariance
    // comes out infinite; four are refused.
    if (y.size() > t.size())
        throw Failure("there are more readings (" + count_text(y.size()) + ") than times (" +
                      count_text(t.size()) + ")");
    if (y.size() != t.size())
        throw Failure("there are fewer readings (" + count_text(y.size()) + ") than times (" +
                      count_text(t.size()) + ")");
    if (y.size() < static_cast<std::size_t>(model.parameters))
        throw Failure("the fit needs at least " + count_text(model.parameters) +
                      " readings, there are " + count_text(y.size()));
    if (y.size() > static_cast<std::size_t>(INT_MAX))
        throw Failure("there are too many readings for one fit");
    if (!all_finite(t) || !all_finite(y))
        throw Failure("the readings or the times are not all finite numbers");
    if (start.size() != static_cast<std::size_t>(model.parameters) || !all_finite(start))
        throw Failure("the start values are not finite numbers");
}

// lmdif's info as a termination; an info lmdif does not give counts as improper input.
Termination termination_of(int status) {
    // The range test keeps the cast on a named Termination: 5 becomes EvaluationCap, while 9 or -1
    // becomes ImproperInput.
    if (status < 0 || status > static_cast<int>(Termination::OrthogonalityToleranceTooSmall))
        return Termination::ImproperInput;
    return static_cast<Termination>(status);
}

using Matrix = std::vector<std::vector<double>>;

Matrix filled(int n, double value) {
    return Matrix(static_cast<std::size_t>(n),
                  std::vector<double>(static_cast<std::size_t>(n), value));
}

// inv(R'R) as leastsq forms it from lmdif's fjac (m x n, by columns) and ipvt: R is the upper
// triangle of fjac's first n rows, inverted by dtrtri; the rows of the inverse go back to
// parameter order through ipvt, and inv(R'R) is that inverse times its transpose. Empty when
// R has an exact zero on its diagonal.
Matrix unscaled_covariance(const std::vector<double>& fjac, int m, int n,
                           const std::vector<int>& ipvt) {
    // Only the upper triangle is copied, since fjac holds other data below the diagonal, and the
    // two arrays have different strides. With m = 40 and n = 5, row 1 of column 2 moves from
    // fjac[81] to r[11].
    std::vector<double> r(static_cast<std::size_t>(n * n), 0.0);  // by columns
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i)
            r[i + j * n] = fjac[i + static_cast<std::size_t>(j) * m];
    int info = 0;
    // Inverts r in place as an upper triangle whose diagonal is stored, not assumed to be 1. A
    // positive info reports a zero on that diagonal, so no inverse exists.
    LAPACK_dtrtri("U", "N", &n, r.data(), &n, &info);
    if (info != 0)
        return {};
    clear_watched_flags();            // numpy watches the product below, not the LAPACK call
    Matrix inverse = filled(n, 0.0);  // rows in parameter order
    // ipvt counts from 1, so ipvt[i] = 3 sends row i to row 2. The columns may keep their pivoted
    // order because the product below sums over them.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            inverse[ipvt[i] - 1][j] = r[i + j * n];
    Matrix cov = filled(n, 0.0);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            for (int k = 0; k < n; ++k)
                cov[a][b] += inverse[a][k] * inverse[b][k];
    return cov;
}

// The covariance as curve_fit scales it, or every entry +infinity with the warning.
void set_covariance(FitResult& result, Matrix unscaled, const std::vector<double>& fvec) {
    const int p = static_cast<int>(result.params.size());
    const std::size_t n = fvec.size();
    // With n equal to p the division by n - p below would be by zero, and a smaller n would wrap
    // around in unsigned arithmetic.
    if (unscaled.empty() || n <= static_cast<std::size_t>(p)) {
        result.covariance = filled(p, std::numeric_limits<double>::infinity());
        result.covariance_warning = true;
        return;
    }
    std::vector<double> squares(fvec.size());
    for (std::size_t i = 0; i < n; ++i)
        squares[i] = fvec[i] * fvec[i];
    // The residual variance: for 40 readings and 5 parameters the sum of squares is divided by 35.
    const double scale = numpy_sum(squares) / static_cast<double>(n - p);
    for (auto& row : unscaled)
        for (double& v : row)
            v *= scale;
    result.covariance = std::move(unscaled);
}

std::atomic<std::int64_t> all_fits{0};
std::atomic<std::int64_t> all_evaluations{0};

// lmdif's arguments and work space for one fit.
struct Lmdif {
    // fvec and wa4 need one entry per reading, fjac one per reading and parameter, and the rest
    // one per parameter. lmdif writes into them without knowing their real lengths.
    Lmdif(int m, int n)
        : m(m),
          n(n),
          fvec(static_cast<std::size_t>(m)),
          fjac(static_cast<std::size_t>(m) * n),
          diag(n),
          ipvt(n),
          qtf(n),
          wa1(n),
          wa2(n),
          wa3(n),
          wa4(static_cast<std::size_t>(m)) {}

    // Runs lmdif from x; returns its status.
    int run(std::vector<double>& x, int cap, const Tolerances& tolerances) {
        // lmdif takes its arguments by address, so the constants are copied into locals first.
        double ftol = tolerances.sum_of_squares, xtol = tolerances.parameters,
               gtol = kGradientTolerance, epsfcn = kDifferenceStepSquared,
               factor = kStepBoundFactor;
        // Mode 1 lets lmdif fill diag itself. With nprint at 0 it makes no extra calls for
        // printing, which is why the callback can ignore its last argument. ldfjac = m is the
        // column stride that unscaled_covariance expects.
        int mode = 1, nprint = 0, info = 0, ldfjac = m;
        lmdif_(residuals, &m, &n, x.data(), fvec.data(), &ftol, &xtol, &gtol, &cap, &epsfcn,
               diag.data(), &mode, &factor, &nprint, &info, &nfev, fjac.data(), &ldfjac,
               ipvt.data(), qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
        return info;
    }

    int m, n, nfev = 0;
    std::vector<double> fvec, fjac, diag;
    std::vector<int> ipvt;
    std::vector<double> qtf, wa1, wa2, wa3, wa4;
};

}  // namespace

std::int64_t fits_made() {
    return all_fits.load();
}
std::int64_t model_evaluations_made() {
    return all_evaluations.load();
}

bool converged(Termination t) {
    // Both range tests rely on the numeric order of the enumerators. ImproperInput, being 0, lies
    // in neither range.
    return t >= Termination::SumOfSquaresConverged && t <= Termination::Orthogonal;
}

bool without_optimum(Termination t) {
    return t >= Termination::EvaluationCap && t <= Termination::OrthogonalityToleranceTooSmall;
}

const char* termination_meaning(Termination t) {
    switch (t) {
        case Termination::SumOfSquaresConverged:
            return "both actual and predicted relative reductions in the sum of squares are at "
                   "most ftol";
        case Termination::ParametersConverged:
            return "the relative error between two consecutive iterates is at most xtol";
        case Termination::BothConverged:
            return "both actual and predicted relative reductions in the sum of squares are at "
                   "most ftol and the relative error between two consecutive iterates is at "
                   "most xtol";
        case Termination::Orthogonal:
            return "the cosine of the angle between the residuals and any column of the "
                   "Jacobian is at most gtol in absolute value";
        case Termination::EvaluationCap:
            return "the number of model evaluations has reached the cap";
        case Termination::SumOfSquaresToleranceTooSmall:
            return "ftol is too small, no further reduction in the sum of squares is possible";
        case Termination::ParameterToleranceTooSmall:
            return "xtol is too small, no further improvement in the approximate solution is "
                   "possible";
        case Termination::OrthogonalityToleranceTooSmall:
            return "gtol is too small, the residuals are orthogonal to the columns of the "
                   "Jacobian to machine precision";
        case Termination::ImproperInput:
            // Leaves the switch for the return below, which also serves a value outside the
            // enumeration.
            break;
    }
    return "improper input parameters";
}

std::string FitResult::failure() const {
    if (converged())
        return {};
    // The cap named is the one lmdif ran with, which can be lower than the one the caller asked
    // for. After this and the next test only improper input is left.
    if (termination == Termination::EvaluationCap)
        return "Optimal parameters not found: the number of model evaluations reached " +
               count_text(evaluation_cap) + ".";
    if (without_optimum(termination))
        return std::string("Optimal parameters not found: ") + termination_meaning(termination) +
               ".";
    return std::string("the fitter refused its input: ") + termination_meaning(termination);
}

// All four buffers get their full length here so that evaluations need not allocate. That length
// is also how many times are read from t on each computation.
Decays::Decays(std::size_t times) {
    for (auto& rate : kept_)
        for (Kept& k : rate)
            k.values.resize(times);
}

const double* Decays::of(int slot, double rate, const double* t) {
    auto& kept = kept_[slot];
    // Rates match by bits, so 0.0 and -0.0 count as different and a NaN matches itself. The filled
    // test keeps an unused entry, whose rate is 0, from passing for a real rate of 0.
    auto same = [rate](const Kept& k) {
        return k.filled &&
               std::bit_cast<std::uint64_t>(k.rate) == std::bit_cast<std::uint64_t>(rate);
    };
    if (same(kept[0]))
        return kept[0].values.data();
    // Brings the older entry to the front, where it is either reused or overwritten. For the rates
    // k, k + h, k the third call finds k here and computes nothing. A returned pointer keeps its
    // values until a second new rate is computed in the same slot.
    std::swap(kept[0], kept[1]);
    if (!same(kept[0])) {
        decay(rate, t, kept[0].values.data(), kept[0].values.size());
        kept[0].rate = rate;
        kept[0].filled = true;
    }
    return kept[0].values.data();
}

std::vector<double> evaluate(const CurveModel& model, std::span<const double> params,
                             std::span<const double> t) {
    std::vector<double> y(t.size());
    // A cache for this one call, so nothing carries over from a fit.
    Decays decays(t.size());
    model.evaluate(params.data(), t.data(), y.data(), t.size(), decays);
    return y;
}

// The count must match the indices its function reads, since it sets how many parameters lmdif
// varies.
const CurveModel kDoubleExponential{5, double_exponential};
const CurveModel kSingleExponential{3, single_exponential};

double numpy_sum(std::span<const double> a) {
    constexpr std::size_t kBlock = 128;
    const std::size_t n = a.size();
    // Short input is added from left to right; an empty span gives 0.
    if (n < 8) {
        double sum = 0.0;
        for (double v : a)
            sum += v;
        return sum;
    }
    if (n <= kBlock) {
        double r[8];
        for (int j = 0; j < 8; ++j)
            r[j] = a[j];
        // Eight running sums take whole groups of eight, and the leftovers are added after the
        // sums are combined. For n = 20 the loop stops at 16 and the last four values are added
        // singly.
        std::size_t i = 8;
        for (; i < n - n % 8; i += 8)
            for (int j = 0; j < 8; ++j)
                r[j] += a[i + j];
        double sum = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i)
            sum += a[i];
        return sum;
    }
    // Rounding the half down to a multiple of eight keeps the left part in whole groups: 200
    // values split into 96 and 104, and each part then fits one block.
    std::size_t half = n / 2;
    half -= half % 8;
    return numpy_sum(a.first(half)) + numpy_sum(a.subspan(half));
}

FitResult curve_fit(const CurveModel& model, std::span<const double> t, std::span<const double> y,
                    std::span<const double> start, std::int64_t max_evaluations,
                    const Tolerances& tolerances) {
    // Must come first, because the sizes and casts below assume checked input.
    check_input(model, t, y, start);
    Problem problem{model, t.data(), y.data(), Decays(y.size())};
    // Declared after problem, so it is destroyed first and the thread's pointer never outlives
    // what it points to.
    CurrentProblem guard(problem);
    const int m = static_cast<int>(y.size());
    const int n = model.parameters;
    // Brings the cap into int range for lmdif: 1,200,000,000,000 becomes 2,147,483,642.
    const std::int64_t cap = std::min(max_evaluations, kLargestEvaluationCap);
    if (cap <= 0)
        throw Failure("the fitter refused its input: the evaluation cap is not above 0");

    Lmdif lm(m, n);
    // A copy, because lmdif overwrites the start point with the point where it ends.
    std::vector<double> x(start.begin(), start.end());
    const int status = lm.run(x, static_cast<int>(cap), tolerances);
    // Relaxed order is enough, as no other data depends on these totals. A fit refused before
    // lmdif ran is not counted.
    all_fits.fetch_add(1, std::memory_order_relaxed);
    all_evaluations.fetch_add(lm.nfev, std::memory_order_relaxed);

    FitResult result;
    // Has to precede set_covariance, which takes the number of parameters from result.params.
    result.params = std::move(x);
    result.evaluations = lm.nfev;
    result.evaluation_cap = cap;
    result.termination = termination_of(status);
    result.status = static_cast<int>(result.termination);
    result.stop_reason = termination_meaning(result.termination);
    clear_watched_flags();  // what lmdif raised itself, which numpy does not see
    set_covariance(result, unscaled_covariance(lm.fjac, m, n, lm.ipvt), lm.fvec);
    // Joins what the callback recorded during the run with what the covariance steps have just
    // raised, so nothing may clear the flags in between.
    result.floating_point_warning = problem.floating_point || watched_flags_raised();
    return result;
}

}  // namespace tavrell
