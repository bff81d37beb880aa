// The calibration line as scipy.stats.linregress computes it, the uncertainty of amounts read
// from it, Student's t quantile and the warnings about a weak calibration. The tables come from
// tests/engine/make_calibration_line.py.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/calibration_line.hpp"
#include "engine/core_program.hpp"
#include "engine/fitter.hpp"
#include "tests/common/test_support.hpp"
#include "tests/engine/scipy_tables.hpp"

using namespace tavrell;

namespace {

struct Sample {
    std::string key;
    std::vector<double> numbers;  // y0, x0, then se, low, high for lines of three or more points
};

struct Plate {
    std::string name;
    std::vector<double> x, y, line;
    std::vector<Sample> samples;
};

struct Tables {
    std::vector<Plate> plates;
    std::vector<std::vector<double>> quantiles;  // df, p, quantile
};

Tables calibration_tables() {
    Tables tables;
    for (auto& line : test::table_lines(test::fixture("calibration/calibration_line.txt"))) {
        if (line.tag == "plate")
            tables.plates.push_back({line.names.at(0), {}, {}, {}, {}});
        else if (line.tag == "x")
            tables.plates.back().x = line.numbers;
        else if (line.tag == "y")
            tables.plates.back().y = line.numbers;
        else if (line.tag == "line")
            tables.plates.back().line = line.numbers;
        else if (line.tag == "sample")
            tables.plates.back().samples.push_back({line.names.at(0), line.numbers});
        else if (line.tag == "t")
            tables.quantiles.push_back(line.numbers);
    }
    return tables;
}

// A clean fit record: rates 0.05 and 0.005 (the mean slow rate), errors of 1 %, rise 1000.
void add_well(FitterProgram& p, const std::string& key, double a1) {
    FitRecord& r = p.double_fitted[key];
    r.params = {a1, 0.05, 40.0, 0.005, 1000.0};
    for (int i = 0; i < 5; ++i)
        r.covariance[i][i] = std::pow(0.01 * r.params[i], 2);
    p.raw[key] = {100.0, 1100.0};
}

std::string calibration_key(std::size_t i) {
    return fmt::format("C{}", i + 1);
}

// The plate's calibration points as calibration wells C1, C2, ... and its samples as wells.
void load(FitterProgram& p, const Plate& plate) {
    p.average_k2 = Number(0.005);
    for (std::size_t i = 0; i < plate.x.size(); ++i) {
        const std::string key = calibration_key(i);
        add_well(p, key, plate.y[i]);
        p.calib_all[key] = Number(plate.x[i]);
    }
    for (const Sample& s : plate.samples)
        add_well(p, s.key, s.numbers.at(0));
}

}  // namespace

TEST(CalibrationLine, SlopeInterceptAndRAreLinregressBitForBit) {
    const Tables tables = calibration_tables();
    ASSERT_GE(tables.plates.size(), 8u);
    for (const Plate& plate : tables.plates) {
        SCOPED_TRACE(plate.name);
        const StraightLine line = linregress(plate.x, plate.y);
        EXPECT_EQ(line.slope, plate.line.at(0));
        EXPECT_EQ(line.intercept, plate.line.at(1));
        EXPECT_EQ(line.r, plate.line.at(2));
    }
}

// Through the calculation: the stored line, R² and every amount read from it are SciPy's
// doubles; the uncertainty agrees with statsmodels' prediction error and scipy's t.
TEST(CalibrationLine, CalculationGivesScipysAmountsAndStatsmodelsUncertainty) {
    for (const Plate& plate : calibration_tables().plates) {
        SCOPED_TRACE(plate.name);
        FitterProgram p;
        load(p, plate);
        p.calib_calc();
        EXPECT_EQ(p.slope->value, plate.line.at(0));
        EXPECT_EQ(p.intercept.value, plate.line.at(1));
        EXPECT_EQ(p.R2->value, plate.line.at(3));
        const auto line = line_statistics(p);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->n, plate.x.size());
        for (const Sample& s : plate.samples) {
            SCOPED_TRACE(s.key);
            const double x0 = s.numbers.at(1);
            const ResultValue& result = p.result.at(s.key);
            ASSERT_EQ(result.is_mark(), x0 < 0);
            if (result.is_mark())
                continue;
            EXPECT_EQ(result.amount().value, x0);
            const auto u = amount_uncertainty(p, *line, s.key);
            ASSERT_EQ(u.has_value(), s.numbers.size() == 5);
            if (!u)
                continue;
            // Relative to the amount's scale: a bound near 0 has no digits of its own.
            const double scale = std::abs(x0) + std::abs(s.numbers[4] - s.numbers[3]);
            EXPECT_LE(test::relative_error(u->se, s.numbers[2]), 1e-9);
            EXPECT_LE(std::abs(u->low - s.numbers[3]), 1e-9 * scale);
            EXPECT_LE(std::abs(u->high - s.numbers[4]), 1e-9 * scale);
        }
    }
}

// scipy's t.ppf is good to about 1e-8 (cephes' inverse incomplete beta); the quantile is
// closer to the exact one.
TEST(CalibrationLine, StudentQuantileAgreesWithScipyAndTheExactValue) {
    const Tables tables = calibration_tables();
    ASSERT_GT(tables.quantiles.size(), 100u);
    for (const auto& q : tables.quantiles) {
        SCOPED_TRACE("df " + std::to_string(q[0]) + " p " + std::to_string(q[1]));
        const double t = student_t_quantile(q[1], q[0]);
        EXPECT_LE(test::relative_error(t, q[2]), 1e-8);
        EXPECT_LE(test::relative_error(t, q[3]), 1e-12);
    }
}

// Miller & Miller's fluorescence calibration (Statistics and Chemometrics for Analytical
// Chemistry, example 5.6.1), one reading per unknown: amounts and errors as printed there.
TEST(CalibrationLine, TextbookInversePrediction) {
    FitterProgram p;
    load(p, {"textbook", {0, 2, 4, 6, 8, 10, 12}, {2.1, 5.0, 9.0, 12.6, 17.3, 21.0, 24.7}, {}, {}});
    p.calib_calc();
    EXPECT_NEAR(p.slope->value, 1.93, 0.005);
    EXPECT_NEAR(p.intercept.value, 1.52, 0.005);
    const auto line = line_statistics(p);
    ASSERT_TRUE(line.has_value());
    EXPECT_NEAR(line->residual_sd, 0.4329, 0.0001);
    EXPECT_NEAR(line->t_quantile, 2.57, 0.005);
    const struct {
        double y0, x0, se, half_width;
    } cases[] = {{2.9, 0.72, 0.26, 0.67}, {13.5, 6.21, 0.24, 0.62}, {23.0, 11.13, 0.26, 0.67}};
    for (const auto& c : cases) {
        const double x0 = (c.y0 - p.intercept.value) / p.slope->value;
        const auto u = inverse_prediction(*line, c.y0, x0);
        ASSERT_TRUE(u.has_value());
        EXPECT_NEAR(x0, c.x0, 0.005) << c.y0;
        EXPECT_NEAR(u->se, c.se, 0.005) << c.y0;
        // The book multiplies the rounded se by the rounded t.
        EXPECT_NEAR((u->high - u->low) / 2, c.half_width, 0.015) << c.y0;
    }
}

TEST(CalibrationLine, TwoPointsGiveNoIntervalAndSaySo) {
    FitterProgram p;
    load(p, {"two", {2, 10}, {90.5, 400.25}, {}, {}});
    add_well(p, "S1", 200);
    p.calib_calc();
    const auto line = line_statistics(p);
    ASSERT_TRUE(line.has_value());
    EXPECT_FALSE(p.result.at("S1").is_mark());
    EXPECT_FALSE(amount_uncertainty(p, *line, "S1").has_value());
    EXPECT_EQ(missing_interval_reason(*line),
              "no interval: the line rests on 2 calibration wells only");
    EXPECT_FALSE(amount_uncertainty(p, *line, "C1").has_value());  // a known amount
}

TEST(CalibrationLine, NoStatisticsWithoutTheLineOfTheStoredPoints) {
    FitterProgram p;
    load(p, {"plate", {1, 2, 4}, {10, 21, 39}, {}, {}});
    EXPECT_FALSE(line_statistics(p).has_value());
    p.calib_calc();
    EXPECT_TRUE(line_statistics(p).has_value());
    p.x_pmol[0] = Number(3.0);  // points of another line than the stored one
    EXPECT_FALSE(line_statistics(p).has_value());
    p.calib_calc();
    p.calAmplitude.pop_back();  // points that do not pair up
    EXPECT_FALSE(line_statistics(p).has_value());
}

TEST(CalibrationLine, NumpySumEqualsNpSumForEveryLengthToAThousand) {
    std::vector<double> values;
    std::map<std::size_t, double> sums;
    for (auto& line : test::table_lines(test::fixture("fitting/numpy_sum.txt"))) {
        if (line.tag == "values")
            values = line.numbers;
        else if (line.tag == "sum")
            sums[static_cast<std::size_t>(line.numbers.at(0))] = line.numbers.at(1);
    }
    ASSERT_EQ(values.size(), 1000u);
    ASSERT_EQ(sums.size(), 1000u);
    for (const auto& [n, expected] : sums)
        ASSERT_EQ(numpy_sum(std::span(values).first(n)), expected) << "length " << n;
}

// Each warning appears exactly when its condition holds; none of them changes a result.
TEST(CalibrationLine, WarningsAndTheirTriggers) {
    const std::string few = "The calibration line rests on only 2 calibration wells.";
    const std::string levels = "The calibration amounts have fewer than two distinct levels.";
    struct Case {
        const char* name;
        std::vector<double> x, y;
        int rejected;  // calibration wells that fail the equal-rates check
        std::vector<std::string> warnings;
    } cases[] = {
        {"sound", {1, 2, 4, 8}, {15, 25, 45, 85}, 0, {}},
        {"two effective", {1, 4}, {15, 45}, 0, {few}},
        {"poor R²",
         {1, 2, 3, 4},
         {10, 30, 15, 40},
         0,
         {"The calibration line's R² is 0.494505, below 0.98."}},
        {"half rejected", {1, 2, 4, 8, 16, 32}, {15, 25, 45, 85, 165, 325}, 3, {}},
        {"most rejected",
         {1, 2, 4, 8, 16, 32, 64},
         {15, 25, 45, 85, 165, 325, 645},
         4,
         {"4 of 7 calibration wells were rejected by the checks."}},
        {"one level", {2, 2, 2}, {30, 31, 29}, 0, {levels}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitterProgram p;
        load(p, {c.name, c.x, c.y, {}, {}});
        for (int i = 0; i < c.rejected; ++i)
            p.double_fitted.at(calibration_key(i)).params[kK2] = 0.049;
        try {
            p.calib_calc();
        } catch (const Failure&) {
            EXPECT_EQ(c.warnings, std::vector<std::string>{levels});  // no line from one level
        }
        EXPECT_EQ(calibration_warnings(p), c.warnings);
    }
}
