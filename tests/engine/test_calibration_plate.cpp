// A synthetic plate whose amounts were computed independently (make_calibration_plate.py).
#include <cmath>

#include <gtest/gtest.h>

#include "engine/core_program.hpp"
#include "tests/engine/load_calibration_plate.hpp"

using namespace tavrell;

namespace {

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
    ASSERT_EQ(p.result.size(), std::size(calibration_plate::kWells));
    for (const auto& w : calibration_plate::kWells) {
        SCOPED_TRACE(w.key);
        const ResultValue& r = p.result.at(w.key);
        ASSERT_EQ(r.is_mark(), w.marked);
        if (!w.marked) {
            EXPECT_LT(relative_error(r.amount().value, w.result), 1e-6);
        }
        if (w.calibration) {
            EXPECT_EQ(r.amount().integer, w.whole);
        }
        EXPECT_EQ(contains(p.outer_results, w.key), w.outside_range);
    }
}
