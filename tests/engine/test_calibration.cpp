// The calculation: screening, the calibration line, quantification and the failures.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/core_program.hpp"

using namespace tavrell;

namespace {

// Compared in full with the message of calib_calc, so a change of wording there must be made here
// too.
constexpr const char* kNoLine =
    "The calibration wells were not specified or they were ejected by the built-in checkpoints "
    "of the software. If you specified the calibration wells with the values, please look at the "
    "Parameter sheet of the Excel file for the reason.";

// A well can be on a list more than once, so the tests count its entries instead of just looking
// for it.
long count(const FlagList& list, const std::string& key) {
    return std::count(list.begin(), list.end(), key);
}

// Runs the calculation on the program as it stands and leaves the state it ends in for the test to
// inspect; an empty text means it finished.
std::string failure_of(FitterProgram& p) {
    try {
        p.calib_calc();
    } catch (const Failure& f) {
        return f.what();
    }
    return "";
}

// `expected` must not be zero.
double relative_error(double actual, double expected) {
    return std::abs(actual - expected) / std::abs(expected);
}

}  // namespace

// Fit records are written directly: clean wells with k1 = 0.05, k2 = 0.005 (the mean slow
// rate), standard errors of 1 % and an untrimmed trace of two readings giving the rise.
class Calibration : public ::testing::Test {
  public:
    FitterProgram p;

    // Tests that run several cases replace p.state() and then call this again, so that each case
    // starts with the same mean slow rate.
    void SetUp() override { p.average_k2 = Number(0.005); }

    // The record is returned by reference so that a test can spoil a single value after the good
    // ones are in place.
    FitRecord& fit(const std::string& key, double A1, double rise) {
        FitRecord& r = p.double_fitted[key];
        r.params = {A1, 0.05, 40.0, 0.005, 1000.0};
        for (int i = 0; i < 5; ++i)
            r.covariance[i][i] = std::pow(0.01 * r.params[i], 2);
        p.raw[key] = {100.0, 100.0 + rise};
        return r;
    }
    FitRecord& calibrate(const std::string& key, Number amount, double A1, double rise) {
        p.calib_all[key] = amount;
        return fit(key, A1, rise);
    }
    static void set_error(FitRecord& r, int i, double error) { r.covariance[i][i] = error * error; }

    // Amounts 1 and 3 at amplitudes 20 and 40: slope 10, intercept 10, reference rise 100.
    void exact_line() {
        calibrate("A1", Number::whole(1), 20, 100);
        calibrate("A2", Number::whole(3), 40, 200);
    }
    // Amounts 1, 2 and 4 on the line 20 x + 10.
    void three_wells() {
        calibrate("A1", Number::whole(1), 30, 60);
        calibrate("A2", Number::whole(2), 50, 100);
        calibrate("A3", Number::whole(4), 90, 180);
    }
    // A state that a calculation must leave alone when it fails early.
    void earlier_calculation() {
        // The values differ from those the test wells would give, so any overwriting becomes
        // visible.
        p.result["Z1"] = Number(7.5);
        p.slope = Number(2.0);
        p.intercept = Number(1.0);
        p.R2 = Number(0.5);
        p.min_cal = Number(-1.0);
        p.max_cal = Number(9.0);
        p.is_calibration_ready = true;
        p.ax2.title = "earlier";
    }
    // Leaves out min_cal and max_cal, because a calculation may have replaced the range before it
    // fails; the tests check those themselves.
    void expect_earlier_calculation_kept() {
        EXPECT_EQ(p.result.size(), 1u);
        EXPECT_EQ(p.result.at("Z1"), ResultValue(Number(7.5)));
        EXPECT_EQ(p.slope, Number(2.0));
        EXPECT_EQ(p.intercept, Number(1.0));
        EXPECT_EQ(p.R2, Number(0.5));
        EXPECT_TRUE(p.is_calibration_ready);
        EXPECT_EQ(p.ax2.title, "earlier");  // not redrawn
    }
};

// Screening stops at the first rule that a well breaks, while quantification flags each check that
// fails. The count of entries therefore tells which of the two passes reported the well.
TEST_F(Calibration, ScreeningTakesTheFirstRuleThatApplies) {
    using Flags = FlagList AnalysisState::*;
    const struct {
        const char* name;
        std::function<void(FitterProgram&, FitRecord&)> change;
        bool rejected;  // entered in zero
        Flags flags;    // list the well is expected on, if any
        long times;     // screening and quantification each append once
    } cases[] = {
        {"passes", [](FitterProgram&, FitRecord&) {}, false, nullptr, 0},
        {"single model", [](FitterProgram& q, FitRecord&) { q.Akaike_single.push_back("B1"); },
         true, nullptr, 0},
        {"equal rates", [](FitterProgram&, FitRecord& r) { r.params[kK2] = 0.048; }, true,
         &AnalysisState::equal_k1_k2, 2},
        {"equal rates and too slow, first rule decides",
         [](FitterProgram&, FitRecord& r) { r.params[kK1] = 0.0052; }, true,
         &AnalysisState::wrong_k1, 1},
        {"fast rate too slow", [](FitterProgram&, FitRecord& r) { r.params[kK1] = 0.009; }, true,
         &AnalysisState::wrong_k1, 2},
        {"negative amplitude", [](FitterProgram&, FitRecord& r) { r.params[kA1] = -5; }, true,
         &AnalysisState::negative_A1, 2},
        {"amplitude error", [](FitterProgram&, FitRecord& r) { set_error(r, kA1, 80); }, true,
         &AnalysisState::A1_high_error, 2},
        {"excluded", [](FitterProgram& q, FitRecord&) { q.outer["B1"] = Number::whole(3); }, false,
         nullptr, 0},
        {"excluded with equal rates",
         [](FitterProgram& q, FitRecord& r) {
             // The ratio 0.0052 / 0.005 = 1.04 is below 1.1. The rate rule is tested before the
             // exclusion, so the well lands in zero although the user excluded it.
             q.outer["B1"] = Number::whole(3);
             r.params[kK1] = 0.0052;
         },
         true, &AnalysisState::equal_k1_k2, 2},
        {"excluded with amplitude error, exclusion first",
         [](FitterProgram& q, FitRecord& r) {
             // An error of 80 exceeds the amplitude of 70, but the exclusion comes before this
             // rule. Screening does not reject the well, and the one flag comes from
             // quantification.
             q.outer["B1"] = Number::whole(3);
             set_error(r, kA1, 80);
         },
         false, &AnalysisState::A1_high_error, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one program, so the flags and wells of the previous case must go first.
        p.state() = AnalysisState{};
        SetUp();
        three_wells();
        // B1 lies exactly on the line of the other wells, 20 * 3 + 10 = 70, so the fit has the
        // same solution whether it takes part or not.
        c.change(p, calibrate("B1", Number::whole(3), 70, 140));
        const bool excluded = p.outer.find("B1") != p.outer.end();

        ASSERT_NO_THROW(p.calib_calc());
        const bool effective = !c.rejected && !excluded;
        EXPECT_EQ(p.calib_eff.find("B1") != p.calib_eff.end(), effective);
        // The three other wells pass in each case; B1 is the fourth only when it is neither
        // rejected nor excluded.
        EXPECT_EQ(p.x_pmol.size(), effective ? 4u : 3u);
        EXPECT_EQ(p.calAmplitude.size(), p.x_pmol.size());
        EXPECT_EQ(p.zero.find("B1") != p.zero.end(), c.rejected);
        if (c.rejected) {
            EXPECT_EQ(p.zero.at("B1"), Number::whole(3));
        }
        if (c.flags) {
            EXPECT_EQ(count(p.*c.flags, "B1"), c.times);
        }
        EXPECT_EQ(p.result.at("B1"), ResultValue(Number::whole(3)));  // always its known amount
        EXPECT_EQ(p.calib_all.size(), 4u);
    }
}

// Strict comparisons: the boundary value passes, a value just beyond it fails.
TEST_F(Calibration, BoundaryValuesOfTheChecksPass) {
    const struct {
        const char* name;
        std::function<void(FitRecord&)> change;
        double rise;
        FlagList AnalysisState::*flags;  // null: the well passes
    } cases[] = {
        {"k1/k2 exactly 1.1",
         [](FitRecord& r) {
             // A slow rate of 1.0 makes the quotient exactly the stored 1.1, so no rounding can
             // push it below the limit.
             r.params[kK1] = 1.1;
             r.params[kK2] = 1.0;
         },
         100, nullptr},
        {"k1/k2 below 1.1",
         [](FitRecord& r) {
             r.params[kK1] = 1.0999;
             r.params[kK2] = 1.0;
         },
         100, &AnalysisState::equal_k1_k2},
        {"k1/average k2 exactly 2", [](FitRecord& r) { r.params[kK1] = 0.01; }, 100, nullptr},
        {"k1/average k2 below 2", [](FitRecord& r) { r.params[kK1] = 0.00999; }, 100,
         &AnalysisState::wrong_k1},
        {"A1 error equal to A1", [](FitRecord& r) { set_error(r, kA1, 30); }, 100, nullptr},
        {"A1 error above A1", [](FitRecord& r) { set_error(r, kA1, 30.001); }, 100,
         &AnalysisState::A1_high_error},
        {"rise exactly half the reference", [](FitRecord&) {}, 50, nullptr},
        {"rise below half the reference", [](FitRecord&) {}, 49.99, &AnalysisState::empty_wells},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.state() = AnalysisState{};
        SetUp();
        exact_line();
        // C1 has amplitude 30 and the reference rise is 100: a passing case gives the amount 2,
        // and the limit for the rise is 50.
        c.change(fit("C1", 30, c.rise));
        ASSERT_NO_THROW(p.calib_calc());
        if (!c.flags) {
            ASSERT_FALSE(p.result.at("C1").is_mark());
            EXPECT_DOUBLE_EQ(p.result.at("C1").amount(), 2.0);
        } else {
            EXPECT_TRUE(p.result.at("C1").is_mark());
            EXPECT_EQ(count(p.*c.flags, "C1"), 1);
        }
    }
}

TEST_F(Calibration, ParameterErrorsAreListedButKeepTheResult) {
    // The amplitude A1 is missing here because too large an error on it marks the result, as the
    // boundary test shows.
    for (FitParam i : {kK1, kA2, kK2, kY0}) {
        SCOPED_TRACE(i);
        p.state() = AnalysisState{};
        SetUp();
        exact_line();
        FitRecord& equal = fit("C1", 30, 100);
        // An error equal to the parameter is still accepted; the second well, 0.01 % above it,
        // must be the only one listed.
        set_error(equal, i, equal.params[i]);
        FitRecord& above = fit("C2", 30, 100);
        set_error(above, i, above.params[i] * 1.0001);
        p.calib_calc();
        EXPECT_EQ(p.param_high_error, FlagList{"C2"});
        // Both wells have the same amplitude, so the listed one must show the same amount, 2.
        EXPECT_EQ(p.result.at("C2"), p.result.at("C1"));
        EXPECT_FALSE(p.result.at("C2").is_mark());
    }
}

TEST_F(Calibration, ResultsAgainstZeroAndTheCalibrationRange) {
    exact_line();
    p.calib_all["A3"] = Number(10.0);  // excluded by the user, above the effective range
    // By the line this amplitude would be (80 - 10) / 10 = 7, which differs from the entered 10,
    // so the check below can tell which of the two is reported.
    fit("A3", 80, 300);
    p.outer["A3"] = Number(10.0);
    const struct {
        const char* key;
        double A1;
        bool marked;
        double amount;
        bool outside;
        bool negative;
    } samples[] = {
        {"C1", 10, false, 0.0, true, false},   // exactly 0 is a valid amount, below min_cal
        {"C2", 9, true, 0, false, true},       // below 0: the mark
        {"C3", 20, false, 1.0, false, false},  // equal to min_cal
        {"C4", 40, false, 3.0, false, false},  // equal to max_cal
        {"C5", 50, false, 4.0, true, false},
    };
    // The rise of 100 keeps these wells clear of the empty-well limit of 50, so the amplitude
    // alone decides: 9 gives -0.1 and 50 gives 4.
    for (const auto& s : samples)
        fit(s.key, s.A1, 100);

    p.calib_calc();
    EXPECT_EQ(p.slope, Number(10.0));
    EXPECT_EQ(p.intercept, Number(10.0));
    for (const auto& s : samples) {
        SCOPED_TRACE(s.key);
        const ResultValue& r = p.result.at(s.key);
        EXPECT_EQ(r.is_mark(), s.marked);
        if (!s.marked) {
            EXPECT_DOUBLE_EQ(r.amount(), s.amount);
        }
        EXPECT_EQ(count(p.outer_results, s.key), s.outside ? 1 : 0);
        EXPECT_EQ(count(p.close_to_zero, s.key), s.negative ? 1 : 0);
    }
    // Calibration wells hold their amounts as entered; the excluded one lies above the range.
    EXPECT_EQ(p.result.at("A1"), ResultValue(Number::whole(1)));
    // An amount entered as a whole number must stay one; Number keeps that kind beside the value.
    EXPECT_TRUE(p.result.at("A1").amount().integer);
    EXPECT_EQ(p.result.at("A3"), ResultValue(Number(10.0)));
    // The list is compared in order: A3 was fitted before the samples.
    EXPECT_EQ(p.outer_results, (FlagList{"A3", "C1", "C5"}));
    // The range spans the effective wells only, so the excluded 10.0 does not raise the maximum.
    EXPECT_EQ(p.min_cal, Number::whole(1));
    EXPECT_EQ(p.max_cal, Number::whole(3));
    EXPECT_TRUE(p.min_cal->integer);
}

TEST_F(Calibration, FirstOfTheLowestWellsGivesTheReferenceRise) {
    const struct {
        const char* name;
        bool first_rejected;
        bool sample_empty;
    } cases[] = {
        {"first in calib_all", false, false},
        {"first effective when the first is rejected", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.state() = AnalysisState{};
        SetUp();
        // A1 and A2 tie for the lowest amount, one as a whole number and one as 1.0. Their rises
        // of 100 and 300 put the limit at 50 or 150, and the 60 of C1 lies between the two.
        calibrate("A1", Number::whole(1), 20, 100);
        calibrate("A2", Number(1.0), 22, 300);
        calibrate("A3", Number::whole(2), 40, 400);
        // Being on the single-model list rejects A1, so A2 becomes the first effective well and
        // its limit of 150 applies.
        if (c.first_rejected)
            p.Akaike_single.push_back("A1");
        fit("C1", 30, 60);  // passes half of 100, fails half of 300
        p.calib_calc();
        EXPECT_EQ(p.result.at("C1").is_mark(), c.sample_empty);
        EXPECT_EQ(count(p.empty_wells, "C1"), c.sample_empty ? 1 : 0);
    }
}

TEST_F(Calibration, TwoEffectiveWellsGiveALineThroughBoth) {
    calibrate("A1", Number(1.5), 17.3, 50);
    calibrate("A2", Number(4.25), 52.9, 90);
    p.calib_calc();
    // x_pmol and calAmplitude run in parallel: entry i of both belongs to the same well.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_LT(
            relative_error(p.slope->value * p.x_pmol[i] + p.intercept.value, p.calAmplitude[i]),
            1e-12);
    // Two points leave no residual, so R2 is 1 up to rounding.
    EXPECT_NEAR(p.R2->value, 1.0, 1e-12);
    EXPECT_EQ(p.x_pmol, (std::vector<Number>{Number(1.5), Number(4.25)}));
    EXPECT_EQ(p.ax2.title, "Calibration");
    EXPECT_FALSE(p.ax2.series.empty());
    EXPECT_TRUE(p.is_calibration_ready);
}

TEST_F(Calibration, CalibrationWellWithoutDataStopsTheCalculation) {
    earlier_calculation();
    // Old entries are planted here to show that these lists are emptied even when the calculation
    // then fails.
    p.outer_results = {"Z1"};
    p.close_to_zero = {"Z1"};
    p.calib_all["A1"] = Number::whole(1);
    p.Akaike_single.push_back("A1");  // rejected first, needs no record
    calibrate("A2", Number::whole(2), 50, 100);
    p.calib_all["B7"] = Number::whole(3);  // marked, but nothing read for it
    // Entered after B7, so screening stops before it reaches this well.
    calibrate("A3", Number::whole(4), 90, 180);

    EXPECT_EQ(failure_of(p),
              "No data available to the 'B7' well. Please look at your imported xlsx file, if "
              "this well has any missing data.");
    // Of the four wells entered, the one without data is removed from the user's selection; the
    // rejected A1 stays selected.
    EXPECT_EQ(p.calib_all.size(), 3u);
    EXPECT_EQ(p.calib_all.find("B7"), p.calib_all.end());
    EXPECT_EQ(p.calib_eff.size(), 2u);  // A2 and A3: A1 rejected, B7 removed
    EXPECT_EQ(p.calib_eff.find("A1"), p.calib_eff.end());
    EXPECT_EQ(p.zero.size(), 1u);
    EXPECT_EQ(p.zero.at("A1"), Number::whole(1));
    // Amplitudes are collected during screening, so A2 is already there when B7 stops it. The
    // amounts in x_pmol are filled after screening and are still empty.
    EXPECT_EQ(p.calAmplitude, std::vector<double>{50});
    EXPECT_TRUE(p.x_pmol.empty());
    EXPECT_TRUE(p.outer_results.empty());
    EXPECT_TRUE(p.close_to_zero.empty());
    // The range is also set after screening, so the earlier one survives this failure.
    EXPECT_EQ(p.min_cal, Number(-1.0));
    EXPECT_EQ(p.max_cal, Number(9.0));
    expect_earlier_calculation_kept();
}

TEST_F(Calibration, NothingFittedNamesTheFirstCalibrationWell) {
    p.average_k2.reset();
    // C4 is entered before A1, so the message shows that wells are taken in the order of entry and
    // not by name.
    p.calib_all["C4"] = Number::whole(2);
    p.calib_all["A1"] = Number::whole(1);
    EXPECT_EQ(failure_of(p),
              "No data available to the 'C4' well. Please look at your imported xlsx file, if "
              "this well has any missing data.");
    // The calculation stops at the first missing well, so only C4 is removed and A1 remains.
    EXPECT_EQ(p.calib_all.size(), 1u);
    EXPECT_FALSE(p.is_calibration_ready);
}

TEST_F(Calibration, NoUsableLineLeavesResultsAndChart) {
    const struct {
        const char* name;
        std::function<void(Calibration&)> setup;
        // These two columns tell how far the calculation came: the amounts and the range are
        // stored before the line is found unusable.
        size_t x_pmol_size;
        bool range_set;
    } cases[] = {
        {"no calibration wells", [](Calibration& t) { t.fit("C1", 30, 100); }, 0, false},
        {"every calibration well rejected",
         [](Calibration& t) {
             // The rates are too close, 0.0051 / 0.005 = 1.02, and the next well has a negative
             // amplitude, so none is left for the line.
             t.calibrate("A1", Number::whole(1), 20, 100).params[kK1] = 0.0051;
             t.calibrate("A2", Number::whole(2), -3, 100);
         },
         0, false},
        {"one effective well", [](Calibration& t) { t.calibrate("A1", Number::whole(1), 20, 100); },
         1, true},
        {"two wells of the same amount",
         [](Calibration& t) {
             // Equal amounts have no spread along x, so no slope can be computed. The whole 2 and
             // 2.0 must count as the same amount.
             t.calibrate("A1", Number::whole(2), 20, 100);
             t.calibrate("A2", Number(2.0), 30, 100);
         },
         2, true},
        {"equal amplitudes: a flat line",
         [](Calibration& t) {
             // A slope of 0 cannot be solved for an amount.
             t.calibrate("A1", Number::whole(1), 20, 100);
             t.calibrate("A2", Number::whole(2), 20, 100);
         },
         2, true},
        {"lowest well without a trace",
         [](Calibration& t) {
             // A1 has the lowest amount and supplies the reference rise; without its trace the
             // calculation ends with the same message, though its amplitudes would give a line.
             t.exact_line();
             t.p.raw.erase("A1");
         },
         2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.state() = AnalysisState{};
        SetUp();
        // Must follow the reset, which would wipe these values.
        earlier_calculation();
        c.setup(*this);
        EXPECT_EQ(failure_of(p), kNoLine);
        EXPECT_EQ(p.x_pmol.size(), c.x_pmol_size);
        // None of the cases has an amount of -1, so a changed min_cal means that the range was
        // replaced.
        EXPECT_EQ(p.min_cal != Number(-1.0), c.range_set);
        expect_earlier_calculation_kept();
    }
}

TEST_F(Calibration, EveryRejectedWellIsRecordedBeforeTheFailure) {
    calibrate("A1", Number::whole(1), 20, 100).params[kK1] = 0.0051;
    calibrate("A2", Number::whole(2), -3, 100);
    EXPECT_EQ(failure_of(p), kNoLine);
    EXPECT_EQ(p.zero.size(), 2u);
    // One entry, not two: quantification, which would add the second, is not reached.
    EXPECT_EQ(p.equal_k1_k2, FlagList{"A1"});
    EXPECT_EQ(p.negative_A1, FlagList{"A2"});
    EXPECT_TRUE(p.calib_eff.empty());
    EXPECT_TRUE(p.result.empty());
}

// A fitted well without its untrimmed trace cannot be checked for emptiness: the calculation
// stops before any result changes.
TEST_F(Calibration, FittedWellWithoutTraceStopsBeforeQuantification) {
    earlier_calculation();
    exact_line();
    // C1 has its trace and could be quantified. That it gets no result shows that the traces of
    // all wells are checked before the first result is written.
    fit("C1", 30, 100);
    fit("C2", 30, 100);
    p.raw.erase("C2");
    EXPECT_EQ(failure_of(p),
              "No data available to the 'C2' well. Please look at your imported xlsx file, if "
              "this well has any missing data.");
    EXPECT_EQ(p.result.size(), 1u);
    // Set by the earlier calculation and not withdrawn by this failure.
    EXPECT_TRUE(p.is_calibration_ready);
    EXPECT_EQ(p.slope, Number(10.0));  // the line itself was built
}

TEST_F(Calibration, MissingMeanSlowRateStopsAtTheFastRateRule) {
    p.average_k2.reset();
    calibrate("A1", Number::whole(1), 20, 100);
    // A well on the single-model list is rejected before the mean slow rate is needed, so the stop
    // comes at A2, whose own two rates are far enough apart.
    p.Akaike_single.push_back("A1");
    calibrate("A2", Number::whole(2), 40, 100);
    calibrate("A3", Number::whole(3), 60, 100);
    const std::string message = failure_of(p);
    EXPECT_FALSE(message.empty());
    // The wording is left open; it just has to differ from the message about an unusable line.
    EXPECT_NE(message, kNoLine);
    // Unlike a well without data, the well at which this stop occurs stays selected.
    EXPECT_EQ(p.calib_all.size(), 3u);
    EXPECT_EQ(p.calib_eff.size(), 2u);  // only the rejected A1 is gone
    EXPECT_EQ(p.zero.size(), 1u);
    EXPECT_TRUE(p.calAmplitude.empty());
    EXPECT_FALSE(p.is_calibration_ready);
}

// Each calculation rebuilds its lists, so a well is never held back by a check it now passes.
TEST_F(Calibration, SampleMarkedEmptyIsQuantifiedOnceTheCalibrationLetsItPass) {
    // A1 is the lowest well and its rise of 400 sets the limit at 200, so C1 with 180 counts as
    // empty.
    calibrate("A1", Number::whole(1), 30, 400);
    calibrate("A2", Number::whole(2), 50, 300);
    calibrate("A3", Number::whole(4), 90, 500);
    fit("C1", 70, 180);
    p.calib_calc();
    EXPECT_TRUE(p.result.at("C1").is_mark());
    EXPECT_EQ(p.empty_wells, FlagList{"C1"});

    // A2 is now the lowest well with a rise of 300, and 180 passes the new limit of 150. The
    // remaining wells lie on the same line, so C1 comes out as (70 - 10) / 20 = 3.
    p.calib_all.erase("A1");  // deselected on the grid
    p.calib_calc();
    ASSERT_FALSE(p.result.at("C1").is_mark());
    EXPECT_NEAR(p.result.at("C1").amount(), 3.0, 1e-12);
    EXPECT_TRUE(p.empty_wells.empty());
}

TEST_F(Calibration, RepeatedCalculationChangesNothing) {
    three_wells();
    calibrate("A4", Number::whole(8), 170, 300).params[kK1] = 0.0051;  // rejected
    fit("C1", 70, 5);                                                  // empty
    fit("C2", 5, 100);                                                 // below 0
    FitRecord& noisy = fit("C3", 300, 100);                            // above the range
    set_error(noisy, kY0, 2000);
    p.Akaike_single.push_back("C4");
    fit("C4", 70, 100);
    p.calib_calc();
    // A copy of the whole state, so that the second run is compared with what the first one left
    // and not with itself.
    const AnalysisState first = p.state();
    p.calib_calc();
    EXPECT_EQ(p.state(), first);
    // Two entries after two runs: one from screening and one from quantification of the latest
    // run. Lists that were not rebuilt would hold four.
    EXPECT_EQ(p.equal_k1_k2, (FlagList{"A4", "A4"}));
    EXPECT_EQ(p.empty_wells, FlagList{"C1"});
    EXPECT_EQ(p.close_to_zero, FlagList{"C2"});
    EXPECT_EQ(p.outer_results, (FlagList{"A4", "C3"}));  // A4: 8 pmol, above 4
    EXPECT_EQ(p.param_high_error, FlagList{"C3"});
    // This list is an input of the calculation, which must neither clear it nor add to it.
    EXPECT_EQ(p.Akaike_single, FlagList{"C4"});
}

TEST_F(Calibration, RejectionsFollowTheCurrentFits) {
    three_wells();
    // The amplitude fits the line, 20 * 8 + 10 = 170, so the rates alone decide whether A4 takes
    // part.
    FitRecord& refit = calibrate("A4", Number::whole(8), 170, 300);
    refit.params[kK1] = 0.0051;
    p.calib_calc();
    EXPECT_EQ(p.zero.size(), 1u);

    // The reference changes the stored record itself; 0.05 / 0.005 = 10 clears the limit of 1.1,
    // and the second run must drop the old rejection.
    refit.params[kK1] = 0.05;  // a new fitting run separates the two rates
    p.calib_calc();
    EXPECT_TRUE(p.zero.empty());
    EXPECT_TRUE(p.equal_k1_k2.empty());
    EXPECT_NE(p.calib_eff.find("A4"), p.calib_eff.end());
    EXPECT_EQ(p.x_pmol.size(), 4u);
}

TEST_F(Calibration, LoadedSlowRateFlagsStayAndHoldTheirWellsBack) {
    three_wells();
    fit("C1", 70, 100);
    fit("C2", 70, 100);
    // Set by hand, as if it came from a loaded analysis. Both samples would otherwise pass with
    // the amount 3, so this list alone holds them back.
    p.wrong_k2 = {"C1", "C2"};
    // C1 has a result from before and C2 has none, which shows that a well held back keeps
    // whatever it had.
    p.result["C1"] = ResultValue::mark();
    p.calib_calc();
    EXPECT_EQ(p.wrong_k2, (FlagList{"C1", "C2"}));
    EXPECT_TRUE(p.result.at("C1").is_mark());
    EXPECT_FALSE(p.result.contains("C2"));  // never quantified: no result to show
}
