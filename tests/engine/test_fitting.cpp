#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/core_program.hpp"
#include "engine/fitter.hpp"
#include "engine/fitting.hpp"
#include "engine/readers/run_files.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"
#include "tests/engine/scipy_tables.hpp"

using namespace tavrell;

namespace {

// Threads of this process, from /proc.
int thread_count() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return 0;
}

std::vector<double> time_axis(int n, double cycle = 30.0) {
    std::vector<double> t;
    for (int i = 1; i <= n; ++i)
        t.push_back(cycle * i);
    return t;
}

// A double exponential rise with a small deterministic ripple, sampled at the given times.
std::vector<double> rise(const std::vector<double>& t, double a1, double k1, double a2, double k2,
                         double y0, double ripple = 2.0) {
    std::vector<double> y;
    for (std::size_t i = 0; i < t.size(); ++i)
        y.push_back(double_exp_func(t[i], a1, k1, a2, k2, y0) + ripple * std::sin(1.7 * i));
    return y;
}

// A lag of flat readings followed by a rise.
std::vector<double> with_lag(int lag, std::vector<double> rise_part) {
    std::vector<double> y(lag, rise_part.front());
    y.insert(y.end(), rise_part.begin(), rise_part.end());
    return y;
}

void load_plate(FitterProgram& p, int wells, int cycles) {
    p.raw["Time"] = time_axis(cycles);
    const std::vector<double> t = time_axis(cycles - 4);
    for (int w = 0; w < wells; ++w) {
        std::string key = index_to_keys(w / 12 + 1, w % 12 + 1);
        p.raw[key] = with_lag(4, rise(t, 300 + 40 * w, 0.01 + 0.001 * w, 150 + 5 * w, 0.0008, 600));
    }
}

// SciPy's results of the fitting run on one plate (tests/fixtures/fitting/make_expected.py):
// per well the double record (faster phase first) with its evaluation count, the single record
// with its count, both covariances, and the flags optwarn, runtwarn and Akaike_single.
struct ExpectedWell {
    std::string key;
    std::vector<double> fit, fit_covariance, single, single_covariance, flags;
};

struct ScipyRun {
    std::vector<double> time;
    std::vector<std::pair<std::string, std::vector<double>>> traces;
    std::vector<ExpectedWell> wells;
};

ScipyRun scipy_run(const std::string& table) {
    ScipyRun run;
    for (auto& line : test::table_lines(test::fixture("fitting/" + table))) {
        if (line.tag == "time")
            run.time = line.numbers;
        else if (line.tag == "trace")
            run.traces.emplace_back(line.names.at(0), line.numbers);
        else if (line.tag == "well")
            run.wells.push_back({line.names.at(0), {}, {}, {}, {}, {}});
        else if (line.tag == "double")
            run.wells.back().fit = line.numbers;
        else if (line.tag == "double_cov")
            run.wells.back().fit_covariance = line.numbers;
        else if (line.tag == "single")
            run.wells.back().single = line.numbers;
        else if (line.tag == "single_cov")
            run.wells.back().single_covariance = line.numbers;
        else if (line.tag == "flags")
            run.wells.back().flags = line.numbers;
    }
    return run;
}

// The parameters and chi-square of a record against SciPy's (to the bit: the fixtures are
// written exactly), and its
// covariance: within 1e-9 relative where finite, the same infinite entries elsewhere.
template <std::size_t P>
void expect_record(const std::string& what, const std::array<double, P>& params, double chi_square,
                   const std::array<std::array<double, P>, P>& covariance,
                   const std::vector<double>& expected, const std::vector<double>& expected_cov) {
    for (std::size_t i = 0; i < P; ++i)
        EXPECT_EQ(params[i], expected[i]) << what << " param " << i;
    EXPECT_EQ(chi_square, expected[P]) << what << " chi-square";
    for (std::size_t i = 0; i < P; ++i)
        for (std::size_t j = 0; j < P; ++j) {
            const double e = expected_cov.at(i * P + j), a = covariance[i][j];
            if (std::isfinite(e))
                EXPECT_LE(test::relative_error(a, e), 1e-9) << what << " cov " << i << j;
            else
                EXPECT_EQ(a, e) << what << " cov " << i << j;
        }
}

// The double and single fits of a well made directly, for their evaluation counts.
std::pair<std::int64_t, std::int64_t> evaluation_counts(const FitterProgram& p,
                                                        const std::string& key) {
    const std::vector<double>& y = p.lag_splitted.at(key);
    const std::vector<double>& axis = p.raw.at("Time");
    const auto t = std::span(axis).last(y.size());
    const auto start = double_start_values(key, y, p.raw.at(key), axis);
    const std::array<double, 3> single_start{start[0], start[1], start[4]};
    return {curve_fit(kDoubleExponential, t, y, start, kFirstEvaluationCap).evaluations,
            curve_fit(kSingleExponential, t, y, single_start, kFirstEvaluationCap).evaluations};
}

// The fitting run's records, flags and evaluation counts equal SciPy's on every well.
void expect_scipy_run(const FitterProgram& p, const ScipyRun& run) {
    ASSERT_EQ(p.double_fitted.size(), run.wells.size());
    for (const ExpectedWell& w : run.wells) {
        SCOPED_TRACE("well " + w.key);
        const FitRecord& rec = p.double_fitted.at(w.key);
        const SingleFitRecord& single = p.single_fitted.at(w.key);
        expect_record("double", rec.params, rec.chi_square, rec.covariance, w.fit,
                      w.fit_covariance);
        expect_record("single", single.params, single.chi_square, single.covariance, w.single,
                      w.single_covariance);
        const auto [double_count, single_count] = evaluation_counts(p, w.key);
        EXPECT_EQ(double_count, static_cast<std::int64_t>(w.fit.at(6)));
        EXPECT_EQ(single_count, static_cast<std::int64_t>(w.single.at(4)));
        EXPECT_EQ(contains(p.optwarn, w.key), w.flags.at(0) == 1) << "optwarn";
        EXPECT_EQ(contains(p.runtwarn, w.key), w.flags.at(1) == 1) << "runtwarn";
        EXPECT_EQ(contains(p.Akaike_single, w.key), w.flags.at(2) == 1) << "Akaike_single";
    }
}

// The fitting run on the time axis and traces of a SciPy table.
void fit_plate_of(FitterProgram& p, const ScipyRun& run) {
    p.raw["Time"] = run.time;
    for (const auto& [key, trace] : run.traces)
        p.raw[key] = trace;
    p.curve_analysis();
    p.double_fitting();
}

// The message with which the fitting run ends, or the empty text when it completes.
std::string failure_of(FitterProgram& p) {
    return test::failure_of([&] { p.double_fitting(); });
}

}  // namespace

TEST(Fitting, TrimmingCutsWhereIncrementsFirstShrink) {
    struct Case {
        std::vector<double> trace;
        std::vector<double> trimmed;
    };
    const Case cases[] = {
        {{0, 1, 3, 6, 8, 9, 9.5, 9.8}, {3, 6, 8, 9, 9.5, 9.8}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},  // straight rise
        {{1, 2, 4, 8, 16, 32, 64}, {1, 2, 4, 8, 16, 32, 64}},        // ever steeper
        {{0, 5, 6, 6.5, 6.7}, {0, 5, 6, 6.5, 6.7}},                  // 5 readings
        {{0, 1, 2, 3, 4, 5, 5.1}, {0, 1, 2, 3, 4, 5, 5.1}},          // shrinks only past the search
        {{}, {}},
    };
    for (const auto& c : cases) {
        FitterProgram p;
        p.raw["Time"] = {0, 1, 2};
        p.raw["Cycle"] = {1, 2, 3};
        p.raw["B3"] = c.trace;
        p.curve_analysis();
        ASSERT_EQ(p.lag_splitted.size(), 1u);
        EXPECT_EQ(p.lag_splitted.at("B3"), c.trimmed);
        EXPECT_EQ(p.raw.at("B3"), c.trace);
    }
}

TEST(Fitting, StartValues) {
    // Last trimmed reading 900: four ninths is 400, first met at 300 s (a later 400 ties).
    const std::vector<double> axis{100, 200, 300, 400, 500, 600};
    const std::vector<double> trace{0, 100, 400, 400, 700, 900};
    auto s = double_start_values("C4", {400, 700, 900}, trace, axis);
    EXPECT_DOUBLE_EQ(s[0], 600);
    EXPECT_DOUBLE_EQ(s[1], 1.0 / 300);
    EXPECT_DOUBLE_EQ(s[2], 300);
    EXPECT_DOUBLE_EQ(s[3], 1.0 / 3000);
    EXPECT_DOUBLE_EQ(s[4], 900);

    for (double last : {0.0, -5.0}) {
        auto none = double_start_values("C4", {1, last}, {3, 1, last}, {10, 20, 30});
        EXPECT_DOUBLE_EQ(none[1], 0.001) << last;
    }

    try {
        double_start_values("C4", {400, 700, 900}, trace, {0, 100, 0, 300, 400, 500});
        ADD_FAILURE() << "a turning time of 0 must be refused";
    } catch (const Failure& f) {
        EXPECT_NE(std::string(f.what()).find("C4"), std::string::npos);
        EXPECT_NE(std::string(f.what()).find("division by zero"), std::string::npos);
    }
}

TEST(Fitting, CorrectedAkaikeCriteria) {
    const double rss = 2.5;
    struct Case {
        bool double_model;
        std::size_t n;
        double correction;
    };
    const Case cases[] = {
        {true, 6, 0.0},   {true, 7, 60.0},          {true, 199, 60.0 / 193}, {true, 200, 0.0},
        {true, 5, -60.0}, {false, 119, 24.0 / 115}, {false, 120, 0.0},       {false, 5, 24.0},
    };
    for (const auto& c : cases) {
        const double n = static_cast<double>(c.n);
        if (c.double_model)
            EXPECT_DOUBLE_EQ(double_criterion(c.n, rss), 10 + n * std::log(rss) + c.correction)
                << c.n;
        else
            EXPECT_DOUBLE_EQ(single_criterion(c.n, rss), 6 + n * std::log(rss) + c.correction)
                << c.n;
    }
    EXPECT_EQ(double_criterion(50, 0.0), -std::numeric_limits<double>::infinity());
}

TEST(Fitting, RunFitsEveryWellAndDrawsItInOrder) {
    FitterProgram p;
    load_plate(p, 6, 40);
    p.raw["B1"] = rise(time_axis(30), 400, 0.02, 100, 0.001, 500);  // shorter than the axis
    p.curve_analysis();
    p.double_fitting();

    ASSERT_EQ(p.double_fitted.size(), 7u);
    ASSERT_EQ(p.single_fitted.size(), 7u);
    EXPECT_EQ(p.x_minutes.size(), 40u);
    EXPECT_DOUBLE_EQ(p.x_minutes[1], 1.0);
    double k2_sum = 0;
    std::size_t i = 0;
    for (const auto& [key, rec] : p.double_fitted) {
        EXPECT_EQ(key, p.lag_splitted.begin()[i].first);
        EXPECT_GT(rec.params[kK1], rec.params[kK2]) << key;
        k2_sum += rec.params[kK2];
        ASSERT_EQ(p.ax.series[2 * i + 1].label, key);
        ++i;
    }
    EXPECT_DOUBLE_EQ(p.average_k2->value, k2_sum / 7);
    EXPECT_EQ(p.ax.title, "Double exponential fit results");

    // The short trace is fitted against the last 30 times of the axis.
    const std::vector<double>& axis = p.raw.at("Time");
    const std::vector<double>& a2 = p.lag_splitted.at("B1");
    std::vector<double> times(axis.end() - a2.size(), axis.end());
    FitResult direct =
        curve_fit(kDoubleExponential, times, a2,
                  double_start_values("B1", a2, p.raw.at("B1"), axis), kFirstEvaluationCap);
    EXPECT_EQ(p.double_fitted.at("B1").params[kA1], direct.params[0]);
    EXPECT_EQ(p.ax.series.back().x.front(), times.front() / 60);
}

TEST(Fitting, SlowerFirstPhaseIsStoredExchangedWithItsCovariance) {
    FitterProgram p;
    p.raw["Time"] = time_axis(40);
    p.raw["D5"] = rise(p.raw["Time"], 100, 0.003, 800, 0.0003, 1000);
    p.curve_analysis();
    p.double_fitting();

    const std::vector<double>& y = p.lag_splitted.at("D5");
    const std::vector<double>& t = p.raw.at("Time");
    FitResult raw_fit =
        curve_fit(kDoubleExponential, std::span(t).last(y.size()), y,
                  double_start_values("D5", y, p.raw.at("D5"), t), kFirstEvaluationCap);
    ASSERT_LT(raw_fit.params[1], raw_fit.params[3]) << "the case must come back slower first";

    const FitRecord& rec = p.double_fitted.at("D5");
    const int from[5] = {2, 3, 0, 1, 4};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rec.params[i], raw_fit.params[from[i]]);
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(rec.covariance[i][j], raw_fit.covariance[from[i]][from[j]]) << i << j;
    }
    EXPECT_GT(rec.params[kK1], rec.params[kK2]);
}

TEST(Fitting, FiveReadingWellHasInfiniteCovarianceAndIsInOptwarn) {
    FitterProgram p;
    p.raw["Time"] = {60, 120, 180, 240, 300};
    p.raw["E1"] = {100, 400, 600, 700, 740};
    p.curve_analysis();
    p.double_fitting();
    for (const auto& row : p.double_fitted.at("E1").covariance)
        for (double v : row)
            EXPECT_EQ(v, INFINITY);
    EXPECT_TRUE(contains(p.optwarn, "E1"));
    EXPECT_TRUE(p.single_fitted.contains("E1"));
}

TEST(Fitting, RepeatedRunDescribesTheLatestFitsOnly) {
    FitterProgram p;
    load_plate(p, 4, 30);
    p.raw["E1"] = {100, 400, 600, 700, 740};
    p.curve_analysis();
    p.double_fitting();
    const AnalysisState first = p.state();
    ASSERT_FALSE(first.optwarn.empty());
    p.is_calibration_ready = true;
    p.double_fitting();
    p.is_calibration_ready = false;
    EXPECT_EQ(p.state(), first);
    EXPECT_EQ(p.x_minutes.size(), p.raw.at("Time").size());
    EXPECT_EQ(p.ax.series.size(), 2 * 2 * first.double_fitted.size());  // drawn over again
}

TEST(Fitting, RunWithoutDataOrWellsFails) {
    FitterProgram p;
    p.optwarn.push_back("A1");
    EXPECT_EQ(failure_of(p), "No datafile has been read!");
    EXPECT_EQ(p.optwarn.size(), 1u);

    p.raw["Time"] = {30, 60};
    p.average_k2 = Number(0.5);
    EXPECT_NE(failure_of(p).find("division by zero"), std::string::npos);
    EXPECT_EQ(p.average_k2, Number(0.5));
}

// A run without wells needs no worker threads and starts none. Checked in a fresh process,
// whose pool has started no threads yet; exits with 0 when the count stayed.
[[noreturn]] void run_without_wells_and_exit() {
    FitterProgram p;
    p.raw["Time"] = {30, 60};
    const int before = thread_count();
    failure_of(p);
    std::_Exit(thread_count() == before ? 0 : 1);
}

TEST(FittingDeathTest, RunWithoutWellsStartsNoThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_without_wells_and_exit(), testing::ExitedWithCode(0), "");
}

TEST(Fitting, FailingWellKeepsEarlierWellsAndStoresNothingAfter) {
    for (unsigned threads : {1u, 8u}) {
        FitterProgram p;
        p.fitting_threads = threads;
        load_plate(p, 6, 30);
        p.raw["A3"][10] = NAN;
        p.curve_analysis();
        p.average_k2 = Number(0.25);
        const std::string message = failure_of(p);
        EXPECT_NE(message.find("A3"), std::string::npos) << message;
        EXPECT_EQ(p.double_fitted.size(), 2u);
        EXPECT_TRUE(p.double_fitted.contains("A2"));
        EXPECT_EQ(p.single_fitted.size(), 2u);
        EXPECT_EQ(p.ax.series.size(), 4u);
        EXPECT_EQ(p.average_k2, Number(0.25));
    }
}

TEST(Fitting, TurningTimeZeroEndsTheRunAtThatWell) {
    FitterProgram p;
    p.raw["Time"] = {0, 30, 60, 90, 120, 150, 180};
    p.raw["B1"] = {400, 500, 700, 800, 850, 880, 900};
    p.curve_analysis();
    const std::string message = failure_of(p);
    EXPECT_NE(message.find("B1"), std::string::npos);
    EXPECT_NE(message.find("division by zero"), std::string::npos);
    EXPECT_TRUE(p.double_fitted.empty());
}

TEST(Fitting, OneThreadAndManyGiveIdenticalResults) {
    FitterProgram one;
    FitterProgram many;
    one.fitting_threads = 1;
    many.fitting_threads = 7;
    for (FitterProgram* p : {&one, &many}) {
        load_plate(*p, 24, 50);
        p->curve_analysis();
        p->double_fitting();
    }
    EXPECT_EQ(one.state(), many.state());
    EXPECT_EQ(one.ax, many.ax);
}

TEST(Fitting, SingleFittingStoresRecordAndCriterion) {
    FitterProgram p;
    p.raw["Time"] = time_axis(40);
    p.raw["F2"] = rise(p.raw["Time"], 500, 0.004, 0, 0.001, 900, 1.0);
    p.curve_analysis();
    p.single_fitting("F2");
    const SingleFitRecord& rec = p.single_fitted.at("F2");
    EXPECT_NEAR(rec.params[1], 0.004, 1e-4);
    EXPECT_TRUE(p.AIC_single.has_value());
    EXPECT_TRUE(std::isfinite(*p.AIC_single));
    EXPECT_TRUE(p.double_fitted.empty());

    try {
        p.single_fitting("Z9");
        ADD_FAILURE() << "a well without readings must be refused";
    } catch (const Failure& f) {
        EXPECT_NE(std::string(f.what()).find("Well Z9"), std::string::npos) << f.what();
    }
}

TEST(Fitting, TooFewReadingsAreRefusedNamingTheWell) {
    FitterProgram p;
    p.raw["Time"] = {30, 60, 90, 120};
    p.raw["G7"] = {1, 5, 7, 8};
    p.curve_analysis();
    const std::string message = failure_of(p);
    EXPECT_EQ(message.rfind("Well G7: ", 0), 0u) << message;
    EXPECT_TRUE(p.double_fitted.empty());
}

TEST(Fitting, ExamplePlateIsTrimmedFittedAndDrawnWhole) {
    FitterProgram p;
    p.process_data_CFX(p.filereader_CFX(test::fixture("../../examples/cfx_plate.xlsx")), "30");
    p.curve_analysis();
    p.double_fitting();
    ASSERT_EQ(p.double_fitted.size(), 96u);
    EXPECT_EQ(p.single_fitted.size(), 96u);
    EXPECT_EQ(p.ax.series.size(), 2 * 96u);
    for (const auto& [key, rec] : p.double_fitted) {
        EXPECT_GT(rec.params[kK1], rec.params[kK2]) << key;
        EXPECT_LT(p.lag_splitted.at(key).size(), p.raw.at(key).size()) << key;  // lag cut off
    }
    EXPECT_TRUE(p.average_k2.has_value());
    EXPECT_EQ(p.x_minutes.size(), 60u);
}

TEST(Fitting, HardPlateEqualsScipyOnEveryWell) {
    const ScipyRun run = scipy_run("hard_plate.txt");
    ASSERT_EQ(run.traces.size(), run.wells.size());
    FitterProgram p;
    fit_plate_of(p, run);
    expect_scipy_run(p, run);
}

// 240 readings a well: the sums of squares run over more than numpy's pairwise block of 128,
// so the chi-square of every well is SciPy's double only if the sum is formed as numpy forms it.
TEST(Fitting, LongPlateEqualsScipyToTheBit) {
    const ScipyRun run = scipy_run("long_plate.txt");
    ASSERT_EQ(run.time.size(), 240u);
    FitterProgram p;
    fit_plate_of(p, run);
    expect_scipy_run(p, run);
    for (const ExpectedWell& w : run.wells) {
        SCOPED_TRACE("well " + w.key);
        ASSERT_GT(p.lag_splitted.at(w.key).size(), 200u);
        const FitRecord& fit = p.double_fitted.at(w.key);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(fit.params[i], w.fit[i]) << "param " << i;
        EXPECT_EQ(fit.chi_square, w.fit[5]);
        EXPECT_EQ(p.single_fitted.at(w.key).chi_square, w.single[3]);
    }
}

// The real CFX exports of 96 and of 384 wells, read and fitted as the import does (cycle
// length 30 s), against SciPy's run on the same readings.
TEST(Fitting, RealCfxPlatesEqualScipyOnEveryWell) {
    const std::pair<const char*, const char*> plates[] = {
        {"cfx_wgatool_lmd96_backslashzip.xlsx", "cfx_lmd96.txt"},
        {"cfx_wgatool_mda384_backslashzip.xlsx", "cfx_mda384.txt"},
    };
    for (const auto& [name, table] : plates) {
        SCOPED_TRACE(name);
        const std::string workbook = test::fixture(std::string("../../../shared/realdata/") + name);
        if (!std::ifstream(workbook))
            GTEST_SKIP() << "skipped: the real CFX export " << workbook << " is not present";
        FitterProgram p;
        p.process_data_CFX(p.filereader_CFX(workbook), "30");
        p.curve_analysis();
        p.double_fitting();
        expect_scipy_run(p, scipy_run(table));
    }
}

// A plate read from RDML through the cycle-length path: every well as SciPy fits it
// (tests/fixtures/fitting/make_rdml_table.py).
TEST(Fitting, RealRdmlPlateEqualsScipyOnEveryWell) {
    const std::string file = test::fixture("../../../shared/realdata/rdml_stepone_std_v10.rdml");
    if (!std::ifstream(file))
        GTEST_SKIP() << "skipped: the real RDML file " << file << " is not present";
    RdmlDocument document = read_rdml(file);
    FitterProgram p;
    p.process_data_CFX(
        rdml_traces(rdml_plate(document, choose_rdml(document, std::nullopt, std::nullopt))), "30");
    p.curve_analysis();
    p.double_fitting();
    expect_scipy_run(p, scipy_run("rdml_stepone.txt"));
}

TEST(Fitting, FitWithoutOptimumIsMadeAgainWithAThousandTimesTheCap) {
    FitterProgram normal;
    FitterProgram forced;
    forced.first_evaluation_cap = 20;  // below what any fit here needs; 20,000 is enough
    for (FitterProgram* p : {&normal, &forced}) {
        load_plate(*p, 6, 40);
        p->curve_analysis();
        p->double_fitting();
    }
    EXPECT_EQ(forced.state(), normal.state());

    // A straight rise needs about 400,000 evaluations: the second attempt's 10,000 end the run.
    FitterProgram failing;
    failing.first_evaluation_cap = 10;
    const ScipyRun run = scipy_run("hard_plate.txt");
    failing.raw["Time"] = run.time;
    for (const auto& [key, trace] : run.traces)
        if (key == "A1" || key == "B4")
            failing.raw[key] = trace;
    failing.curve_analysis();
    const std::string message = failure_of(failing);
    EXPECT_EQ(message.rfind("Well B4: Optimal parameters not found", 0), 0u) << message;
    EXPECT_NE(message.find("reached 10000."), std::string::npos) << message;
    EXPECT_TRUE(failing.double_fitted.contains("A1"));
}

// The second attempt follows every ending without optimum and keeps the first attempt's count:
// a cap reached (the second attempt then converges) and residuals orthogonal to machine
// precision (lmdif's info 8, met with the run's tolerances; the second attempt ends alike).
TEST(Fitting, SecondAttemptKeepsTheFirstAttemptsEvaluations) {
    const std::vector<double> t = time_axis(10);
    const std::vector<double> y = rise(t, 300, 0.02, 100, 0.002, 500);
    const std::array<double, 5> start{200, 0.01, 100, 0.001, 450};
    const FitResult capped = curve_fit(kDoubleExponential, t, y, start, 10);
    const FitResult whole = curve_fit(kDoubleExponential, t, y, start, 10'000);
    ASSERT_EQ(capped.termination, Termination::EvaluationCap);
    ASSERT_TRUE(whole.converged());
    const FitResult two = fit_in_two_attempts(kDoubleExponential, t, y, start, 10);
    EXPECT_TRUE(two.converged());
    EXPECT_EQ(two.params, whole.params);
    EXPECT_EQ(two.first_attempt_evaluations, capped.evaluations);
    EXPECT_EQ(two.evaluations, whole.evaluations);
    EXPECT_EQ(two.total_evaluations(), capped.evaluations + whole.evaluations);
    EXPECT_EQ(two.evaluation_cap, 10 * kSecondAttemptFactor);

    const FitResult one = fit_in_two_attempts(kDoubleExponential, t, y, start, 10'000);
    EXPECT_EQ(one.first_attempt_evaluations, std::nullopt);
    EXPECT_EQ(one.total_evaluations(), whole.evaluations);

    const auto endings = test::tolerance_endings();
    const auto orthogonal =
        std::find_if(endings.begin(), endings.end(), [](const auto& c) { return c.info == 8; });
    ASSERT_NE(orthogonal, endings.end());
    const FitResult again = fit_in_two_attempts(kDoubleExponential, orthogonal->t, orthogonal->y,
                                                orthogonal->p0, kFirstEvaluationCap);
    EXPECT_EQ(again.termination, Termination::OrthogonalityToleranceTooSmall);
    EXPECT_EQ(again.first_attempt_evaluations, orthogonal->evaluations);
    EXPECT_EQ(again.evaluations, orthogonal->evaluations);
    EXPECT_EQ(again.evaluation_cap, kLargestEvaluationCap);
    EXPECT_EQ(again.failure().rfind("Optimal parameters not found: gtol is too small", 0), 0u);
}

// The fitting stage gives the fits as a value, and the run stores exactly them; a well that
// fails ends the wells given back, keeping what was decided before its failure.
TEST(Fitting, StageGivesTheFitsTheRunStores) {
    FitterProgram p;
    load_plate(p, 3, 30);
    p.curve_analysis();
    p.double_fitting();
    const std::vector<double>& times = p.raw.at("Time");
    const std::vector<WellFits> wells = fit_trimmed(p.lag_splitted, p.raw, times, {});
    ASSERT_EQ(wells.size(), 3u);
    for (const WellFits& w : wells) {
        SCOPED_TRACE(w.key);
        ASSERT_TRUE(w.double_fit && w.single_fit);
        EXPECT_FALSE(w.failure);
        EXPECT_EQ(*w.double_fit, p.double_fitted.at(w.key));
        EXPECT_EQ(*w.single_fit, p.single_fitted.at(w.key));
        EXPECT_EQ(w.single_preferred, contains(p.Akaike_single, w.key));
        EXPECT_EQ(w.covariance_warning, contains(p.optwarn, w.key));
    }
    EXPECT_EQ(wells.back().single_criterion, p.AIC_single);

    OrderedMap<std::vector<double>> traces = p.raw;
    traces.erase(wells[1].key);
    const std::vector<WellFits> cut = fit_trimmed(p.lag_splitted, traces, times, {1, 50});
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_TRUE(cut[0].single_fit);
    EXPECT_FALSE(cut[1].double_fit);
    EXPECT_EQ(cut[1].failure, "Well " + wells[1].key +
                                  ": the trimmed trace has no untrimmed trace among the readings");
}
