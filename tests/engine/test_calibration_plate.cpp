// A synthetic plate whose amounts were computed independently (make_calibration_plate.py).
#include <cmath>

#include <gtest/gtest.h>

#include "engine/core_program.hpp"
#include "tests/engine/calibration_plate.hpp"

using namespace tavrell;

namespace {

double relative_error(double actual, double expected) {
    return expected == 0 ? std::abs(actual) : std::abs(actual - expected) / std::abs(expected);
}

void load_plate(FitterProgram& p) {
    p.average_k2 = Number(calibration_plate::kAverageK2);
    for (const auto& w : calibration_plate::kWells) {
        FitRecord& fit = p.double_fitted[w.key];
        for (int i = 0; i < 5; ++i) {
            fit.params[i] = w.params[i];
            fit.covariance[i][i] = w.standard_errors[i] * w.standard_errors[i];
        }
        p.raw[w.key] = {250.0, 250.0 + w.rise};
        if (w.single)
            p.Akaike_single.push_back(w.key);
        if (!w.calibration)
            continue;
        const Number amount = w.whole ? Number::whole(w.amount) : Number(w.amount);
        p.calib_all[w.key] = amount;
        if (w.excluded)
            p.outer[w.key] = amount;
    }
}

}  // namespace

TEST(CalibrationPlate, AmountsAgreeWithAnIndependentComputation) {
    FitterProgram p;
    load_plate(p);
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
