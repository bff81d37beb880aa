/*
 * Checks curve_fit and the code under it against SciPy and the C library. Reference curves from a
 * committed table must give the same parameters to the bit and the same number of evaluations;
 * further tests provoke other endings, refusals and warnings. The last tests go below the fit: the
 * model kernels and the vector exponential must return the very doubles of std::exp, since one
 * differing bit could send the iteration along another path. The fit works through a CurveModel,
 * which carries a parameter count and an evaluation function, so a test can supply its own model.
 */
#include <cfenv>
#include <cmath>

#include <gtest/gtest.h>

#include "engine/core_program.hpp"
#include "engine/exact_exp.hpp"
#include "engine/fitter.hpp"
#include "engine/number_text.hpp"
#include "tests/common/test_support.hpp"
#include "tests/engine/scipy_tables.hpp"

using namespace tavrell;

namespace {

using test::relative_error;

// One curve of the committed SciPy table (tests/fixtures/fitting/make_expected.py).
struct Reference {
    std::string name;
    std::string model;
    // pcov is the covariance matrix flattened by rows: with p parameters, entry (i, j) is at i * p
    // + j.
    std::vector<double> t, y, p0, popt, pcov;
    std::int64_t evaluations = 0;
};

std::vector<Reference> references() {
    std::vector<Reference> out;
    // A case line opens a new reference and the lines after it fill the last one, so the table
    // must start with a case line; back() on an empty vector is undefined.
    for (const auto& line : test::table_lines(test::fixture("fitting/expected.txt"))) {
        if (line.tag == "case") {
            out.emplace_back();
            out.back().name = line.names.at(0);
            out.back().model = line.names.at(1);
        } else if (line.tag == "t")
            out.back().t = line.numbers;
        else if (line.tag == "y")
            out.back().y = line.numbers;
        else if (line.tag == "p0")
            out.back().p0 = line.numbers;
        else if (line.tag == "popt")
            out.back().popt = line.numbers;
        else if (line.tag == "pcov")
            out.back().pcov = line.numbers;
        else if (line.tag == "nfev")
            out.back().evaluations = static_cast<std::int64_t>(line.numbers.at(0));
    }
    return out;
}

std::vector<double> curve(const CurveModel& model, const std::vector<double>& p,
                          const std::vector<double>& t) {
    return evaluate(model, p, t);
}

const std::vector<double> kTimes{30, 60, 90, 120, 150, 180, 210, 240, 270, 300};
const std::vector<double> kTruth{300, 0.02, 100, 0.002, 500};

}  // namespace

TEST(Fitter, AgreesWithScipyCurveFit) {
    auto cases = references();
    ASSERT_EQ(cases.size(), 5u);
    for (const auto& c : cases) {
        const CurveModel& model = c.model == "double" ? kDoubleExponential : kSingleExponential;
        FitResult fit = curve_fit(model, c.t, c.y, c.p0, kFirstEvaluationCap);
        const std::size_t p = c.popt.size();
        ASSERT_EQ(fit.params.size(), p) << c.name;
        for (std::size_t i = 0; i < p; ++i)
            EXPECT_EQ(fit.params[i], c.popt[i]) << c.name << " param " << i;  // SciPy's bits
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j)
                EXPECT_LE(relative_error(fit.covariance[i][j], c.pcov[i * p + j]), 1e-9)
                    << c.name << " cov " << i << "," << j;
        EXPECT_EQ(fit.evaluations, c.evaluations) << c.name;
        EXPECT_TRUE(fit.converged()) << c.name;
        EXPECT_EQ(fit.failure(), "") << c.name;
        EXPECT_GE(fit.status, 1) << c.name;
        EXPECT_LE(fit.status, 4) << c.name;
        EXPECT_FALSE(fit.stop_reason.empty()) << c.name;
        EXPECT_FALSE(fit.covariance_warning) << c.name;
        EXPECT_FALSE(fit.floating_point_warning) << c.name;
    }
}

TEST(Fitter, AsManyReadingsAsParametersGiveInfiniteCovariance) {
    // Five readings for five parameters leave 5 - 5 = 0 degrees of freedom, so the residual
    // variance, a sum divided by that number, cannot be formed.
    std::vector<double> t(kTimes.begin(), kTimes.begin() + 5);
    std::vector<double> y = curve(kDoubleExponential, kTruth, t);
    y[2] += 1;
    FitResult fit = curve_fit(kDoubleExponential, t, y,
                              std::vector<double>{200, 0.01, 100, 0.001, 450}, kFirstEvaluationCap);
    EXPECT_TRUE(fit.covariance_warning);
    for (const auto& row : fit.covariance)
        for (double v : row)
            EXPECT_EQ(v, INFINITY);
}

TEST(Fitter, SingularJacobianGivesInfiniteCovariance) {
    // With every reading at time 0 the rates have no effect on the model.
    const std::vector<double> t(8, 0.0);
    // Eight readings exceed the five parameters, so the count is not the cause here. At t = 0 the
    // derivatives by both rates are 0, and those by the amplitudes and the offset are -1, -1 and 1
    // in every row, which leaves a Jacobian of rank 1.
    const std::vector<double> y{1, 2, 3, 4, 5, 6, 7, 8};
    FitResult fit = curve_fit(kDoubleExponential, t, y, std::vector<double>{1, 0.01, 1, 0.001, 5},
                              kFirstEvaluationCap);
    EXPECT_TRUE(fit.covariance_warning);
    for (const auto& row : fit.covariance)
        for (double v : row)
            EXPECT_EQ(v, INFINITY);
}

TEST(Fitter, RefusalsAreThrownAsFailures) {
    const std::vector<double> y = curve(kDoubleExponential, kTruth, kTimes);
    const std::vector<double> start{200, 0.01, 100, 0.001, 450};
    auto refused = [&](std::vector<double> t, std::vector<double> readings) {
        try {
            curve_fit(kDoubleExponential, t, readings, start, kFirstEvaluationCap);
        } catch (const Failure& f) {
            return std::string(f.what()).size() > 0;
        }
        return false;
    };
    EXPECT_TRUE(refused({1, 2, 3, 4}, {1, 2, 3, 4}));  // fewer readings than parameters
    std::vector<double> with_nan = y;
    with_nan[3] = NAN;
    EXPECT_TRUE(refused(kTimes, with_nan));
    std::vector<double> with_inf_time = kTimes;
    with_inf_time[0] = INFINITY;
    EXPECT_TRUE(refused(with_inf_time, y));
    std::vector<double> longer = y;
    longer.push_back(1);
    EXPECT_TRUE(refused(kTimes, longer));  // more readings than times
}

// Readings that are the model at the start values: the residuals are all 0, so lmdif ends at
// once on orthogonality (its info 4, as SciPy's leastsq ends after 6 evaluations), an optimum.
TEST(Fitter, ExactReadingsEndAtOnceOnOrthogonality) {
    const std::vector<double> y = curve(kDoubleExponential, kTruth, kTimes);
    const FitResult fit = curve_fit(kDoubleExponential, kTimes, y, kTruth, kFirstEvaluationCap);
    EXPECT_EQ(fit.termination, Termination::Orthogonal);
    EXPECT_EQ(fit.status, 4);
    EXPECT_TRUE(fit.converged());
    EXPECT_EQ(fit.failure(), "");
    EXPECT_EQ(fit.params, kTruth);
    // One evaluation at the start point and one per parameter for the forward-difference Jacobian:
    // 1 + 5 = 6.
    EXPECT_EQ(fit.evaluations, 6);
}

TEST(Fitter, EvaluationCapIsAnEndingWithoutOptimum) {
    std::vector<double> y = curve(kDoubleExponential, kTruth, kTimes);
    y[4] += 3;
    const FitResult fit = curve_fit(kDoubleExponential, kTimes, y,
                                    std::vector<double>{200, 0.01, 100, 0.001, 450}, 10);
    EXPECT_EQ(fit.termination, Termination::EvaluationCap);
    EXPECT_EQ(fit.status, 5);
    EXPECT_FALSE(fit.converged());
    EXPECT_TRUE(without_optimum(fit.termination));
    // The cap can be overshot, because lmdif compares the count after a whole step: 1 + 5 + 1 = 7
    // evaluations for the first, and another 5 + 1 make 13 if that step was accepted.
    EXPECT_GE(fit.evaluations, 10);
    EXPECT_EQ(fit.failure(),
              "Optimal parameters not found: the number of model evaluations reached 10.");
}

// lmdif's endings for tolerances too small (its info 6, 7 and 8) as SciPy's leastsq ends them:
// the same point to the bit after as many evaluations, and no optimum, as curve_fit says.
TEST(Fitter, TolerancesTooSmallEndWithoutOptimumAsScipyEnds) {
    struct Expected {
        const char* name;
        Termination termination;
        const char* words;
    };
    const Expected expected[] = {
        {"ftol_too_small", Termination::SumOfSquaresToleranceTooSmall,
         "Optimal parameters not found: ftol is too small, no further reduction"},
        {"xtol_too_small", Termination::ParameterToleranceTooSmall,
         "Optimal parameters not found: xtol is too small, no further improvement"},
        {"gtol_too_small", Termination::OrthogonalityToleranceTooSmall,
         "Optimal parameters not found: gtol is too small, the residuals are orthogonal"},
    };
    const auto cases = test::tolerance_endings();
    ASSERT_EQ(cases.size(), std::size(expected));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const test::ToleranceEnding& c = cases[i];
        SCOPED_TRACE(c.name);
        // Cases and endings are paired by index, so the names must agree before anything else is
        // compared.
        ASSERT_EQ(c.name, expected[i].name);
        const CurveModel& model = c.model == "double" ? kDoubleExponential : kSingleExponential;
        const FitResult fit =
            curve_fit(model, c.t, c.y, c.p0, kFirstEvaluationCap, {c.ftol, c.xtol});
        EXPECT_EQ(fit.status, c.info);
        EXPECT_EQ(fit.termination, expected[i].termination);
        EXPECT_EQ(fit.params, c.x);  // SciPy's bits
        EXPECT_EQ(fit.evaluations, c.evaluations);
        EXPECT_FALSE(fit.converged());
        EXPECT_TRUE(without_optimum(fit.termination));
        EXPECT_EQ(fit.failure().rfind(expected[i].words, 0), 0u) << fit.failure();
        EXPECT_EQ(fit.stop_reason, termination_meaning(expected[i].termination));
    }
}

namespace {
// A model receives no argument that could carry this switch, so it sits at namespace scope; set it
// right before the fit that should overflow.
bool raise_once = false;
void overflowing_model(const double* p, const double* t, double* y, std::size_t n, Decays& decays) {
    kSingleExponential.evaluate(p, t, y, n, decays);
    if (raise_once) {
        // Cleared at once, so a single evaluation overflows; y is already filled, so the values
        // returned to the fit are unaffected.
        raise_once = false;
        // volatile keeps the product from being computed at compile time; 1e309 exceeds the
        // largest double, so the multiplication raises the overflow flag at run time.
        volatile double big = 1e308;
        big = big * 10;
    }
}
}  // namespace

TEST(Fitter, FloatingPointWarningsComeFromTheModelOnly) {
    const CurveModel model{3, overflowing_model};
    std::vector<double> y = curve(kSingleExponential, {400, 0.01, 500}, kTimes);
    y[3] += 2;
    const std::vector<double> start{300, 0.02, 450};

    // Floating-point flags stay set until something clears them, so a fit that merely tested them
    // at its end would blame itself for these two.
    std::feraiseexcept(FE_OVERFLOW | FE_DIVBYZERO);  // raised before the call: not the fit's
    EXPECT_FALSE(curve_fit(model, kTimes, y, start, kFirstEvaluationCap).floating_point_warning);

    raise_once = true;
    EXPECT_TRUE(curve_fit(model, kTimes, y, start, kFirstEvaluationCap).floating_point_warning);
}

namespace {
// The models as numpy evaluates them, in its order of operations.
double numpy_double(double t, double A1, double k1, double A2, double k2, double y0) {
    // The grouping matters: y0 - (a + b) is equal on paper but can round differently, and the
    // kernels are compared with this bit for bit.
    return -A1 * std::exp(-k1 * t) - A2 * std::exp(-k2 * t) + y0;
}
double numpy_single(double t, double A1, double k1, double y0) {
    return -A1 * std::exp(-k1 * t) + y0;
}
}  // namespace

TEST(Fitter, ModelKernelsGiveTheModelFunctionsBits) {
    // Arguments -k t across the range of the exponential, beyond it, and not a number.
    std::vector<double> t;
    // At rate 1 the exponent -t runs from 760 to about -760, past overflow near 709.78 and past
    // underflow to 0 near -745.13.
    for (double v = -760; v <= 760; v += 0.37)
        t.push_back(v);
    t.push_back(NAN);
    auto same = [](double a, double b) { return std::isnan(b) ? std::isnan(a) : a == b; };
    // The rates as a forward-difference Jacobian moves them: each rate away and back, so that
    // kept decays are reused; every evaluation must give the bits of a fresh one.
    const std::vector<std::vector<double>> points{
        {-1.5, 1.0, -2.25, 0.5, 3.0},   {-1.5, 1.0, -2.25, 0.5, 3.0},
        {-1.5, 1.01, -2.25, 0.5, 3.0},  {-1.4, 1.0, -2.25, 0.5, 3.0},
        {-1.5, 1.0, -2.25, 0.52, 3.0},  {-1.5, 1.0, -2.25, 0.5, 3.1},
        {-1.5, 0.99, -2.25, 0.51, 3.0}, {-1.5, 1.0, -2.25, 0.5, 3.0}};
    // One Decays serves all the points. The third moves k1 to 1.01 and the fourth moves it back
    // while changing an amplitude, so decays kept from 1.01 by mistake would show in the fourth.
    Decays kept(t.size());
    std::vector<double> y(t.size());
    for (const auto& p : points) {
        kDoubleExponential.evaluate(p.data(), t.data(), y.data(), t.size(), kept);
        for (std::size_t i = 0; i < t.size(); ++i)
            ASSERT_TRUE(same(y[i], numpy_double(t[i], p[0], p[1], p[2], p[3], p[4])))
                << t[i] << " at k1 " << p[1] << ", k2 " << p[3];
    }
    const std::vector<double> sp{-1.0, 1.0, 0.5};
    const std::vector<double> sy = evaluate(kSingleExponential, sp, t);
    for (std::size_t i = 0; i < t.size(); ++i)
        EXPECT_TRUE(same(sy[i], numpy_single(t[i], sp[0], sp[1], sp[2]))) << t[i];
    // The engine's model functions are the kernels.
    const std::vector<double> dy = double_exp_func(t, -1.5, 1.0, -2.25, 0.5, 3.0);
    const std::vector<double> engine_single = single_exp_func(t, sp[0], sp[1], sp[2]);
    for (std::size_t i = 0; i < t.size(); ++i) {
        ASSERT_TRUE(same(dy[i], numpy_double(t[i], -1.5, 1.0, -2.25, 0.5, 3.0))) << t[i];
        ASSERT_TRUE(same(engine_single[i], sy[i])) << t[i];
    }
}

TEST(Fitter, KernelExpGivesTheLibrarysDoubles) {
#if defined(__x86_64__)
    // A fallback that gives the right doubles would let the rest of the test pass without running
    // the vector path; this is the check that notices.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        EXPECT_TRUE(exact_vector_exp_in_use()) << "the check at first use refused the vector path";
    }
#endif
    // ASSERT_TRUE returns from the lambda, not from the test, so a mismatch ends one array and the
    // next is still tried.
    auto expect_library = [](double a, const std::vector<double>& t) {
        std::vector<double> e(t.size());
        exp_of_scaled(a, t.data(), e.data(), t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            // The product is rounded before the exponential is taken, so the kernel must round a *
            // t in the same way.
            const double want = std::exp(a * t[i]);
            ASSERT_TRUE(std::isnan(want) ? std::isnan(e[i]) : e[i] == want)
                << a << " * " << t[i] << ": " << e[i] << " instead of " << want;
        }
    };
    // The edges of the main path and beyond: tiny, zero, 512, overflow, underflow, not a number.
    const std::vector<double> edges{0x1.0p-54,
                                    0x1.fffffffffffffp-55,
                                    0.0,
                                    -0.0,
                                    511.99999999999994,
                                    512.0,
                                    709.78,
                                    710.0,
                                    -745.2,
                                    -800.0,
                                    INFINITY,
                                    -INFINITY,
                                    NAN,
                                    1e-300,
                                    -3.5,
                                    2.25,
                                    100.0,
                                    -1.0};
    // The sign flip tries both sides of an edge: exp(710) overflows while exp(-710) is subnormal,
    // and -745.2 gives 0 with a = 1 but overflows with a = -1.
    for (double a : {1.0, -1.0})
        expect_library(a, edges);
    // Random arrays on the main path; no exception there either.
    std::vector<double> t(1000);
    std::uint64_t state = 7;
    for (int round = 0; round < 200; ++round) {
        for (double& v : t) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The shift leaves 53 bits, which are scaled to a fraction of 1 and then to times up
            // to 4e4. With a between -5e-5 and -0.01 the exponents stay between 0 and about -400,
            // clear of underflow.
            v = static_cast<double>(state >> 11) * 0x1.0p-53 * 4e4;
        }
        // The edge values above raise flags that would otherwise still be set at the test below;
        // clearing inside the loop also ties a failure to its round.
        std::feclearexcept(FE_ALL_EXCEPT);
        expect_library(-0.01 * (round + 1) / 200, t);
        EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO));
    }
}
