// A synthetic plate whose amounts were computed independently (make_calibration_plate.py).
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/calibration.hpp"
#include "engine/core_program.hpp"
#include "tests/engine/load_calibration_plate.hpp"

using namespace tavrell;

namespace {

// The difference is divided by the size of the expected value, so 200.0001 against 200 gives 5e-7
// and passes a limit of 1e-6. An expected 0 cannot be divided by, so there the absolute difference
// is returned instead.
double relative_error(double actual, double expected) {
    return expected == 0 ? std::abs(actual) : std::abs(actual - expected) / std::abs(expected);
}

}  // namespace

TEST(CalibrationPlate, AmountsAgreeWithAnIndependentComputation) {
    FitterProgram p;
    calibration_plate::load(p);
    p.calib_calc();

    EXPECT_LT(relative_error(p.slope->value, calibration_plate::kSlope), 1e-6);
    EXPECT_LT(relative_error(p.intercept.value, calibration_plate::kIntercept), 1e-6);
    EXPECT_LT(relative_error(p.R2->value, calibration_plate::kR2), 1e-6);
    EXPECT_EQ(p.min_cal->value, calibration_plate::kMinCal);
    EXPECT_EQ(p.max_cal->value, calibration_plate::kMaxCal);
    // The loop below looks up only the expected keys, so a surplus well in the result would go
    // unnoticed without this size check.
    ASSERT_EQ(p.result.size(), std::size(calibration_plate::kWells));
    for (const auto& w : calibration_plate::kWells) {
        SCOPED_TRACE(w.key);
        const ResultValue& r = p.result.at(w.key);
        ASSERT_EQ(r.is_mark(), w.marked);
        // A mark has no amount to compare. The ASSERT above has already ended the test if the two
        // sides disagree about the mark.
        if (!w.marked) {
            EXPECT_LT(relative_error(r.amount().value, w.result), 1e-6);
        }
        // The integer flag needs its own check, because the comparison of values cannot see it.
        if (w.calibration) {
            EXPECT_EQ(r.amount().integer, w.whole);
        }
        // Compared in both directions: a well wrongly listed as outside the range fails just like
        // one that is missing.
        EXPECT_EQ(contains(p.outer_results, w.key), w.outside_range);
    }
}

// The calculation as a stage reads the analysis and changes nothing; the operation stores
// exactly what it returns, and a failure returns what was decided before it.
TEST(CalibrationPlate, StageGivesWhatTheCalculationStores) {
    FitterProgram p;
    calibration_plate::load(p);
    // Taken before the stage runs, so that any change it made to the analysis would show. The
    // unchanged state also gives calib_calc below the same input.
    const AnalysisState before = p.state();
    const Calculation c = calculate(calculation_input(p));
    EXPECT_EQ(p.state(), before);
    ASSERT_FALSE(c.failure);

    p.calib_calc();
    EXPECT_EQ(c.effective, p.calib_eff);
    EXPECT_EQ(c.rejected, p.zero);
    EXPECT_EQ(c.amplitudes, p.calAmplitude);
    EXPECT_EQ(c.line_amounts, p.x_pmol);
    EXPECT_EQ(c.flags.equal_rates, p.equal_k1_k2);
    EXPECT_EQ(c.flags.slow_fast_rate, p.wrong_k1);
    EXPECT_EQ(c.flags.negative_amplitude, p.negative_A1);
    EXPECT_EQ(c.flags.amplitude_error, p.A1_high_error);
    EXPECT_EQ(c.flags.empty, p.empty_wells);
    EXPECT_EQ(c.flags.parameter_errors, p.param_high_error);
    EXPECT_EQ(c.flags.outside_range, p.outer_results);
    EXPECT_EQ(c.flags.below_zero, p.close_to_zero);
    // The optionals are dereferenced below, which is undefined for an empty one, so the test must
    // stop here.
    ASSERT_TRUE(c.range && c.line && c.results);
    EXPECT_EQ(c.range->lowest, *p.min_cal);
    EXPECT_EQ(c.range->highest, *p.max_cal);
    EXPECT_EQ(c.line->slope, *p.slope);
    EXPECT_EQ(c.line->intercept, p.intercept);
    EXPECT_EQ(c.line->r_squared, *p.R2);
    EXPECT_EQ(*c.results, p.result);
    EXPECT_FALSE(c.dropped_well);
}

TEST(CalibrationPlate, StageStoppedByAWellWithoutDataReturnsTheScreeningBeforeIt) {
    FitterProgram p;
    calibration_plate::load(p);
    // Read before H12 is added, so that it names a well the plate itself brought.
    const std::string first = p.calib_all.begin()->first;
    p.calib_all[std::string("H12")] = Number(1.0);
    // H12 now has a known amount but no fit record, and this is what stops the calculation.
    p.double_fitted.erase("H12");
    const Calculation c = calculate(calculation_input(p));

    ASSERT_TRUE(c.failure);
    EXPECT_NE(c.failure->find("'H12'"), std::string::npos);
    EXPECT_EQ(c.dropped_well, std::optional<std::string>("H12"));
    EXPECT_FALSE(c.effective.contains("H12"));
    // The screening reached this well before it stopped, so its decision must be kept, whichever
    // way it went.
    EXPECT_TRUE(c.effective.contains(first) || c.rejected.contains(first));
    EXPECT_FALSE(c.range || c.line || c.results);
    EXPECT_TRUE(c.line_amounts.empty());
}
