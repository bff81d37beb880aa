#include <cfenv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/core_program.hpp"
#include "engine/fitter.hpp"
#include "engine/number_text.hpp"
#include "tests/common/test_support.hpp"

using namespace tavrell;

namespace {

// One curve of the committed SciPy table (tests/fixtures/fitting/make_expected.py).
struct Reference {
    std::string name;
    std::string model;
    std::vector<double> t, y, p0, popt, pcov;
};

std::vector<double> numbers_of(std::istringstream& line) {
    std::vector<double> out;
    std::string word;
    while (line >> word)
        out.push_back(read_number(word).value());
    return out;
}

std::vector<Reference> references() {
    std::ifstream in(test::fixture("fitting/expected.txt"));
    std::vector<Reference> out;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        std::string tag;
        line >> tag;
        if (tag == "case") {
            out.emplace_back();
            line >> out.back().name >> out.back().model;
        } else if (tag == "t") {
            out.back().t = numbers_of(line);
        } else if (tag == "y") {
            out.back().y = numbers_of(line);
        } else if (tag == "p0") {
            out.back().p0 = numbers_of(line);
        } else if (tag == "popt") {
            out.back().popt = numbers_of(line);
        } else if (tag == "pcov") {
            out.back().pcov = numbers_of(line);
        }
    }
    return out;
}

double relative_error(double actual, double expected) {
    return std::abs(actual - expected) / std::abs(expected);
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
            EXPECT_LT(relative_error(fit.params[i], c.popt[i]), 1e-6) << c.name << " param " << i;
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j)
                EXPECT_LT(relative_error(fit.covariance[i][j], c.pcov[i * p + j]), 1e-4)
                    << c.name << " cov " << i << "," << j;
        EXPECT_FALSE(fit.covariance_warning) << c.name;
        EXPECT_FALSE(fit.floating_point_warning) << c.name;
        EXPECT_GT(fit.evaluations, 0) << c.name;
    }
}

TEST(Fitter, AsManyReadingsAsParametersGiveInfiniteCovariance) {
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
    const std::vector<double> y{1, 2, 3, 4, 5, 6, 7, 8};
    FitResult fit = curve_fit(kDoubleExponential, t, y, std::vector<double>{1, 0.01, 1, 0.001, 5},
                              kFirstEvaluationCap);
    EXPECT_TRUE(fit.covariance_warning);
    for (const auto& row : fit.covariance)
        for (double v : row)
            EXPECT_EQ(v, INFINITY);
}

TEST(Fitter, RefusalsAreFailuresButNotNoOptimum) {
    const std::vector<double> y = curve(kDoubleExponential, kTruth, kTimes);
    const std::vector<double> start{200, 0.01, 100, 0.001, 450};
    auto refused = [&](std::vector<double> t, std::vector<double> readings) {
        try {
            curve_fit(kDoubleExponential, t, readings, start, kFirstEvaluationCap);
        } catch (const NoOptimum&) {
            return false;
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

TEST(Fitter, EvaluationCapGivesNoOptimum) {
    std::vector<double> y = curve(kDoubleExponential, kTruth, kTimes);
    y[4] += 3;
    EXPECT_THROW(curve_fit(kDoubleExponential, kTimes, y,
                           std::vector<double>{200, 0.01, 100, 0.001, 450}, 10),
                 NoOptimum);
}

namespace {
bool raise_once = false;
void overflowing_model(const double* p, const double* t, double* y, std::size_t n, Decays& decays) {
    kSingleExponential.evaluate(p, t, y, n, decays);
    if (raise_once) {
        raise_once = false;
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

    std::feraiseexcept(FE_OVERFLOW | FE_DIVBYZERO);  // raised before the call: not the fit's
    EXPECT_FALSE(curve_fit(model, kTimes, y, start, kFirstEvaluationCap).floating_point_warning);

    raise_once = true;
    EXPECT_TRUE(curve_fit(model, kTimes, y, start, kFirstEvaluationCap).floating_point_warning);
}

TEST(Fitter, ModelKernelsMatchTheModelFunctions) {
    // Arguments -k t across the range of the exponential, beyond it, and not a number; the
    // parameters make both models sums of positive terms, so no digits cancel.
    std::vector<double> t;
    for (double v = -760; v <= 760; v += 0.37)
        t.push_back(v);
    t.push_back(NAN);
    const std::vector<double> dp{-1.5, 1.0, -2.25, 0.5, 0.0};
    const std::vector<double> sp{-1.0, 1.0, 0.0};
    std::vector<double> dy = evaluate(kDoubleExponential, dp, t);
    std::vector<double> sy = evaluate(kSingleExponential, sp, t);
    auto agrees = [](double actual, double expected) {
        if (std::isnan(expected))
            return std::isnan(actual);
        if (expected == 0 || std::isinf(expected))
            return actual == expected;
        return relative_error(actual, expected) < 1e-15;
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_TRUE(agrees(dy[i], double_exp_func(t[i], dp[0], dp[1], dp[2], dp[3], dp[4])))
            << t[i];
        EXPECT_TRUE(agrees(sy[i], single_exp_func(t[i], sp[0], sp[1], sp[2]))) << t[i];
    }
    // Within the fast range, too.
    std::vector<double> inner(t.begin() + 200, t.begin() + 3000);
    sy = evaluate(kSingleExponential, sp, inner);
    for (std::size_t i = 0; i < inner.size(); ++i)
        EXPECT_TRUE(agrees(sy[i], std::exp(-inner[i]))) << inner[i];
}
