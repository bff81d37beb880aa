// One well looked at closely: the numbers agree with the fitting run's, the fits made again end
// where the run's did, the lag phase and both fits are drawn apart, and every check is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/failure_reasons.hpp"
#include "engine/well_inspection.hpp"
#include "tests/common/test_support.hpp"

namespace tavrell {
namespace {

class FittedExample : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        plate_ = new FitterProgram;
        plate_->process_data_CFX(
            plate_->filereader_CFX(test::fixture("../../examples/cfx_plate.xlsx")), "30");
        plate_->curve_analysis();
        plate_->double_fitting();
    }
    static void TearDownTestSuite() { delete plate_; }
    static FitterProgram* plate_;
};
FitterProgram* FittedExample::plate_ = nullptr;

// Made again, each fit ends with lmdif's success and the run's parameters to the bit; the
// criteria computed from the stored fits choose the model the run chose.
TEST_F(FittedExample, InspectionAgreesWithTheFittingRunOnEveryWell) {
    const FitterProgram& p = *plate_;
    std::set<bool> choices;
    for (const auto& [key, fit] : p.double_fitted) {
        SCOPED_TRACE(key);
        const WellInspection w = inspect_well(p, key, true);
        ASSERT_TRUE(w.double_fit && w.single_fit);
        EXPECT_EQ(w.readings, p.raw.at(key));
        EXPECT_EQ(w.minutes.size(), w.readings.size());
        EXPECT_EQ(w.minutes.back(), p.raw.at("Time").back() / 60.0);
        EXPECT_EQ(w.lag_readings, p.raw.at(key).size() - p.lag_splitted.at(key).size());
        for (const FitOutcome* o : {&*w.double_fit->outcome, &*w.single_fit->outcome}) {
            EXPECT_TRUE(o->failure.empty()) << o->failure;
            EXPECT_GE(o->status, 1);
            EXPECT_LE(o->status, 4);
            EXPECT_GT(o->evaluations, 0);
            EXPECT_FALSE(o->stop_reason.empty());
            EXPECT_TRUE(o->same_as_stored);
        }
        EXPECT_EQ(w.double_fit->standard_errors[kK2], fit.standard_error(kK2));
        EXPECT_EQ(w.double_fit->residuals.size(), p.lag_splitted.at(key).size());
        const bool single = w.single_fit->criterion < w.double_fit->criterion;
        EXPECT_EQ(single, contains(p.Akaike_single, key));
        EXPECT_EQ(w.single_chosen, contains(p.Akaike_single, key));
        choices.insert(single);
        // chi-square as stored; the residual sum of squares reproduces the residuals.
        EXPECT_EQ(w.double_fit->chi_square, fit.chi_square);
        double rss = 0;
        for (double r : w.double_fit->residuals)
            rss += r * r;
        EXPECT_NEAR(w.double_fit->rss, rss, 1e-9 * rss);
    }
    EXPECT_EQ(choices.size(), 2u) << "the example plate should hold wells of both choices";
}

// A stored fit that the readings do not give is told apart.
TEST_F(FittedExample, AStoredFitOtherThanTheReadingsGiveIsToldApart) {
    AnalysisState s = plate_->state();
    const std::string key = s.double_fitted.begin()->first;
    s.double_fitted[key].params[kA1] *= 1.5;
    const WellInspection w = inspect_well(s, key, true);
    EXPECT_FALSE(w.double_fit->outcome->same_as_stored);
    EXPECT_TRUE(w.single_fit->outcome->same_as_stored);
}

// With a first cap below what the fit needs, the fit is made again as the run makes it, and the
// outcome keeps both attempts' evaluations.
TEST_F(FittedExample, ASecondAttemptIsToldWithBothCounts) {
    const std::string key = plate_->double_fitted.begin()->first;
    const FitOutcome whole = *inspect_well(*plate_, key, true).double_fit->outcome;
    const FitOutcome again = *inspect_well(*plate_, key, true, 10).double_fit->outcome;
    EXPECT_FALSE(whole.second_attempt);
    EXPECT_EQ(whole.first_attempt_evaluations, 0);
    ASSERT_TRUE(again.second_attempt) << again.failure;
    EXPECT_GE(again.first_attempt_evaluations, 10);
    EXPECT_EQ(again.evaluations, whole.evaluations);
    EXPECT_EQ(again.status, whole.status);
    EXPECT_TRUE(again.same_as_stored);
}

TEST_F(FittedExample, DrawingShowsTheLagPhaseApartAndBothFitsInTheirOwnColours) {
    const std::string key = plate_->double_fitted.begin()->first;
    const WellInspection w = inspect_well(*plate_, key, false);
    ASSERT_GT(w.lag_readings, 0u);
    Panel fits, residuals;
    fits.series.resize(3);  // cleared first
    draw_inspection(w, fits, residuals);
    EXPECT_EQ(fits.title, "Well " + key);
    auto find = [](const Panel& panel, const std::string& label) {
        return std::find_if(panel.series.begin(), panel.series.end(),
                            [&](const Series& s) { return s.label == label; });
    };
    const auto lag = find(fits, "lag phase (not fitted)");
    const auto fitted = find(fits, "fitted readings");
    const auto dbl = find(fits, "double exponential");
    const auto sgl = find(fits, "single exponential");
    ASSERT_TRUE(lag != fits.series.end() && fitted != fits.series.end() &&
                dbl != fits.series.end() && sgl != fits.series.end());
    EXPECT_EQ(fits.series.size(), 4u);
    EXPECT_EQ(lag->x.size(), w.lag_readings);
    EXPECT_EQ(lag->face_color, "none");
    EXPECT_EQ(fitted->x.size() + lag->x.size(), w.readings.size());
    EXPECT_EQ(lag->y.back(), w.readings[w.lag_readings - 1]);
    EXPECT_EQ(fitted->y.front(), w.readings[w.lag_readings]);
    EXPECT_NE(dbl->color, sgl->color);
    for (const char* pale : {"lemonchiffon", "salmon"})
        EXPECT_NE(dbl->color, pale);
    // The curves span the fitted readings.
    EXPECT_EQ(dbl->x.front(), fitted->x.front());
    EXPECT_EQ(dbl->x.back(), fitted->x.back());
    EXPECT_NEAR(dbl->y.back(), -w.double_fit->residuals.back() + fitted->y.back(),
                1e-9 * std::abs(fitted->y.back()));
    // Residuals of both fits, over a zero line.
    ASSERT_EQ(residuals.series.size(), 3u);
    EXPECT_EQ(residuals.series[0].y, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(residuals.series[1].y, w.double_fit->residuals);
    EXPECT_EQ(residuals.series[2].y, w.single_fit->residuals);
}

// Every check that holds a well is named in words; the failure reason and remark are the
// report's.
TEST(WellInspection, EveryFlagIsNamed) {
    AnalysisState s;
    const std::string key = "C4";
    s.raw["Time"] = {0, 30, 60};
    s.raw[key] = {1, 2, 3};
    std::vector<std::string> expected;
    for (const FailureReason& reason : failure_reasons()) {
        (s.*reason.flags).push_back(key);
        std::string text;
        for (const TextRun& run : reason.runs)
            text += run.text;
        expected.push_back(text);
    }
    s.outer_results.push_back(key);
    s.optwarn.push_back(key);
    s.runtwarn.push_back(key);
    s.zero[key] = Number::whole(4);
    const WellInspection w = inspect_well(s, key, false);
    for (const std::string& text :
         {std::string("calibration well rejected by a check, known amount 4 pmol"),
          std::string("amount outside the calibration range (extrapolated)"),
          std::string("the covariance of the double fit could not be estimated"),
          std::string("a floating-point overflow or invalid operation arose while fitting")})
        expected.push_back(text);
    for (const std::string& text : expected)
        EXPECT_NE(std::find(w.flags.begin(), w.flags.end(), text), w.flags.end()) << text;
    EXPECT_EQ(w.flags.size(), expected.size());
    EXPECT_EQ(w.failure_reason, failure_reason_text(s, key));
    EXPECT_FALSE(w.trimmed);
    EXPECT_EQ(w.lag_readings, 0u);
    EXPECT_EQ(inspectable_wells(s), std::vector<std::string>{key});
}

}  // namespace
}  // namespace tavrell
