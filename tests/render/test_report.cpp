/*
 * Exports reports to a temporary directory and reads the workbooks back part by part, so that
 * cells, rich text, pictures and failures are checked in the written file itself. Most tests seed
 * a FitterProgram by hand with fill, export it through the fixture and look cells up by references
 * such as B2. The test of a calculated Analysis sheet seeds with calculate instead, because its
 * expected values come from statistics of a completed calibration. Rows follow the order of the
 * program's maps, so expected row numbers are worked out from the wells seeded, plus one where the
 * sheet has a header.
 */
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xlsxwriter.h>

#include "engine/calibration_line.hpp"
#include "engine/core_program.hpp"
#include "engine/safe_save.hpp"
#include "render/chart_render.hpp"
#include "render/report.hpp"
#include "tavrell_version.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"
#include "tests/common/xlsx_parts.hpp"

using namespace tavrell;
using test::XlsxParts;

namespace {

// As a variance it stands for a covariance that could not be estimated; the parameter sheet then
// shows the text inf where the standard errors go.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Parameters are stored in the order A1, k1, A2, k2, y0, the order in which the sheet's columns
// and the model function take them.
FitRecord fit(double A1, double k1, double A2, double k2, double y0, double chi, double variance) {
    FitRecord r;
    r.params = {A1, k1, A2, k2, y0};
    r.chi_square = chi;
    // The diagonal grows with the index, so the five standard errors differ and a swapped column
    // shows: a variance of 4 gives roots of 4, 8, 12, 16 and 20. An infinite variance stays
    // infinite on the whole diagonal. The 0.5 elsewhere must not turn up in the sheet.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            r.covariance[i][j] = i == j ? variance * (i + 1) : 0.5;
    return r;
}

// Three fitted wells with a calibration: A1 a sample, A2 failed ("x", covariance not
// estimable), B1 a calibration well.
void fill(FitterProgram& p) {
    // Twenty readings 30 apart, from 0 to 570.
    std::vector<double> time;
    for (int i = 0; i < 20; ++i)
        time.push_back(30.0 * i);
    p.raw["Time"] = time;
    // One fit for each form of standard error: A1 has positive variances, A2 infinite ones and B1
    // negative ones. B1 also has an amplitude of 1e-05, which tests a number in exponent form.
    p.double_fitted["A1"] = fit(3000.5, 0.0123, 1000, 0.001, 5000, 12.75, 4.0);
    p.double_fitted["A2"] = fit(-2.5, 0.02, 10, 0.002, 100, 0.5, kInf);
    p.double_fitted["B1"] = fit(1500, 0.01, 1e-05, 0.0011, 4000, 1.0, -9.0);
    // The stored trace of each well is the model evaluated with the well's own parameters, so
    // curve and fit agree. It starts at the fifth reading, time 120, and has 16 points.
    for (const auto& [key, r] : p.double_fitted) {
        std::vector<double> tail(time.begin() + 4, time.end());
        const auto& q = r.params;
        p.lag_splitted[key] = double_exp_func(tail, q[0], q[1], q[2], q[3], q[4]);
    }
    // Four results in the order of the Results rows. C1 has a result but no fit, so it appears in
    // Results and has no row in All_parameters.
    p.result["A1"] = Number(12.5);
    p.result["A2"] = ResultValue::mark();
    p.result["B1"] = Number::whole(10);
    p.result["C1"] = Number(0.1 + 0.2);
    p.calib_all["B1"] = Number::whole(10);
    p.calib_eff["B1"] = Number::whole(10);
    p.x_pmol = {Number::whole(10), Number::whole(20)};
    p.calAmplitude = {1500, 3050};
    p.slope = Number(152.3);
    p.intercept = Number(-4.07);
    p.R2 = Number(0.998);
    // A2 stands in several lists at once, and B1 twice in outer_results, so the tests see that one
    // remark is chosen and that a repeat does not show.
    p.param_high_error = {"A1", "A2", "B1"};
    p.outer_results = {"A2", "B1", "B1"};
    p.runtwarn = {"A2"};
    p.negative_A1 = {"A2"};
}

// "B2" from column letter and row number.
std::string ref(char column, size_t row) {
    std::string r(1, column);
    r += std::to_string(row);
    return r;
}

// The PNG of a panel drawn with nothing on it.
std::string empty_panel_png() {
    return render_panel_png(Panel{}).toStdString();
}

// The tolerance is relative, 1e-15 of the value, so an expected 0 must match exactly. A missing
// cell ends only this helper, before at() could throw; the calling test goes on.
void expect_number(const std::map<std::string, test::SheetCell>& cells, const std::string& ref,
                   double value) {
    ASSERT_TRUE(cells.count(ref)) << ref;
    EXPECT_TRUE(cells.at(ref).is_number) << ref;
    EXPECT_NEAR(cells.at(ref).number, value, std::abs(value) * 1e-15) << ref;
}

// A cell that holds a number fails here even if its digits look the same, so text and number cells
// cannot be mistaken for each other. For rich text the compared text is that of all runs joined,
// as in "negative A1".
void expect_text(const std::map<std::string, test::SheetCell>& cells, const std::string& ref,
                 const std::string& text) {
    ASSERT_TRUE(cells.count(ref)) << ref;
    EXPECT_FALSE(cells.at(ref).is_number) << ref;
    EXPECT_EQ(cells.at(ref).text, text) << ref;
}

// Each pair is a piece of text and whether it is a subscript, so {"A", false}, {"1", true}
// describes an A with a lowered 1.
std::vector<test::TextRun> runs(std::initializer_list<std::pair<const char*, bool>> list) {
    std::vector<test::TextRun> out;
    for (auto [text, sub] : list)
        out.push_back({text, sub});
    return out;
}

// The number of runs is asserted first because the loop indexes both lists by the expected length.
// The split itself counts: "A1" in a single run does not match "A" followed by a subscript "1".
void expect_runs(const test::SheetCell& cell, const std::vector<test::TextRun>& expected) {
    ASSERT_EQ(cell.runs.size(), expected.size()) << cell.text;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(cell.runs[i].text, expected[i].text) << cell.text;
        EXPECT_EQ(cell.runs[i].subscript, expected[i].subscript) << cell.text << " run " << i;
    }
}

// Each test gets its own directory and an empty program. The path is built from dir, and members
// are initialised in the order of their declaration, so dir has to stay above path.
class Report : public ::testing::Test {
  protected:
    // Exports the program as it stands at the call and opens the file just written, so a test must
    // finish its changes to program first.
    XlsxParts exported() {
        program.export_to_Excel(path);
        return XlsxParts(path);
    }
    test::TempDir dir;
    std::string path = dir.file("report.xlsx");
    FitterProgram program;
};

}  // namespace

// This sheet has no header: the results A1, A2, B1 and C1 take rows 1 to 4. A2 is in
// outer_results, param_high_error and negative_A1, yet only the calibration-range remark is
// expected.
TEST_F(Report, ResultsRowsWithNumbersMarksAndRemarks) {
    fill(program);
    XlsxParts book = exported();
    EXPECT_EQ(book.sheet_names(),
              (std::vector<std::string>{"Results", "All_parameters", "Analysis"}));
    auto cells = book.cells("Results");
    expect_text(cells, "A1", "A1");
    expect_number(cells, "B1", 12.5);
    expect_text(cells, "C1", "pmol");
    expect_text(cells, "D1", "high fitting error of some parameters");
    expect_text(cells, "A2", "A2");
    expect_text(cells, "B2", "x");
    expect_text(cells, "D2", "out of calibration range");  // failed well: no fitting-error remark
    expect_number(cells, "B3", 10);
    expect_text(cells, "D3", "out of calibration range");  // calibration well
    expect_number(cells, "B4", 0.1 + 0.2);
    // C1 is in no flag list, so its remark cell is not written at all; row 5 is absent because
    // there are four results.
    EXPECT_EQ(cells.count("D4"), 0u);
    EXPECT_EQ(cells.count("A5"), 0u);
    EXPECT_TRUE(book.pane("Results").empty());
}

TEST_F(Report, ParameterHeaderIsRichTextUnderAFrozenRow) {
    fill(program);
    XlsxParts book = exported();
    auto cells = book.cells("All_parameters");
    // Columns A and M carry wells and minimisation warnings in the rows below but have no heading.
    EXPECT_EQ(cells.count("A1"), 0u);
    EXPECT_EQ(cells.count("M1"), 0u);
    expect_runs(cells.at("B1"), runs({{"A", false}, {"1", true}}));
    expect_runs(cells.at("C1"), runs({{"A", false}, {"1", true}, {" se", false}}));
    expect_runs(cells.at("E1"), runs({{"k", false}, {"1", true}, {" se", false}}));
    expect_runs(cells.at("H1"), runs({{"k", false}, {"2", true}}));
    expect_runs(cells.at("K1"), runs({{"y", false}, {"0", true}, {" se", false}}));
    expect_runs(cells.at("L1"), runs({{"Chi-square", false}}));
    expect_runs(cells.at("N1"), runs({{"Failure", false}}));
    std::string texts;
    // Reads all ten parameter headings in column order, including those whose runs are not
    // compared above.
    for (char c = 'B'; c <= 'K'; ++c)
        texts += cells.at(ref(c, 1)).text + "|";
    EXPECT_EQ(texts, "A1|A1 se|k1|k1 se|A2|A2 se|k2|k2 se|y0|y0 se|");
    // Looks for the subscript format in the raw part too, so the check does not rest on the helper
    // that splits the runs.
    EXPECT_NE(book.part("xl/sharedStrings.xml").find("<vertAlign val=\"subscript\"/>"),
              std::string::npos);

    // One frozen row and no frozen column: the scrolling area starts at A2 and the header stays in
    // view.
    auto pane = book.pane("All_parameters");
    EXPECT_EQ(pane["state"], "frozen");
    EXPECT_EQ(pane["ySplit"], "1");
    EXPECT_EQ(pane.count("xSplit"), 0u);
    EXPECT_EQ(pane["topLeftCell"], "A2");
}

TEST_F(Report, OneParameterRowPerFitWithStandardErrors) {
    fill(program);
    XlsxParts book = exported();
    auto cells = book.cells("All_parameters");
    const FitRecord& a1 = program.double_fitted.at("A1");
    expect_text(cells, "A2", "A1");
    // Values and errors alternate, so the same index picks a neighbouring pair: 0 gives B and C
    // for A1, 4 gives J and K for y0.
    const char* value_cols = "BDFHJ";
    const char* se_cols = "CEGIK";
    for (int p = 0; p < 5; ++p) {
        expect_number(cells, ref(value_cols[p], 2), a1.params[p]);
        // The expected error is the root of the diagonal element that fit made; for index 3 that
        // is the root of 16, so 4 in column I.
        expect_number(cells, ref(se_cols[p], 2), std::sqrt(4.0 * (p + 1)));
    }
    expect_number(cells, "L2", 12.75);
    // A1 is not in runtwarn, so it has no warning cell, while A2 below is and has one.
    EXPECT_EQ(cells.count("M2"), 0u);
    expect_text(cells, "N2", "high fitting error of some parameters");

    // A2: covariance not estimable, minimisation warning, negative A1.
    expect_text(cells, "A3", "A2");
    expect_number(cells, "B3", -2.5);
    // Goes through a std::string because a range loop cannot walk a const char pointer; the
    // terminating zero is left out.
    for (char c : std::string(se_cols))
        expect_text(cells, ref(c, 3), "inf");
    expect_text(cells, "M3", "the least-squares minimization failed");
    // A2 is also in param_high_error, so this shows the negative amplitude taking precedence over
    // the general remark.
    expect_runs(cells.at("N3"), runs({{"negative A", false}, {"1", true}}));
    expect_text(cells, "N3", "negative A1");

    // B1: a negative variance gives the root of its absolute value; 1e-05 is a number.
    expect_number(cells, "C4", 3.0);
    expect_number(cells, "F4", 1e-05);
    expect_text(cells, "N4", "high fitting error of some parameters");
    // Three fits fill rows 2 to 4. C1, which has only a result, must not add a fourth.
    EXPECT_EQ(cells.count("A5"), 0u);
}

TEST_F(Report, FailureReasonOfHighestPriority) {
    // A well in the list of each priority and in every list of lower priority.
    struct Case {
        // A pointer to member lets the table name a list without an object; it is applied to
        // program further down, which works because the lists are members of the program's base
        // class.
        FlagList AnalysisState::*list;
        std::vector<test::TextRun> runs;
    };
    // The order of the entries is the priority under test, highest first, so moving an entry
    // changes what the test demands.
    const std::vector<Case> table = {
        {&AnalysisState::Akaike_single,
         runs({{"no specific dNTP incorporation phase observed", false}})},
        {&AnalysisState::A1_high_error,
         runs({{"high fitting error of A", false}, {"1", true}, {" parameter", false}})},
        {&AnalysisState::equal_k1_k2, runs({{"equal k", false},
                                            {"1", true},
                                            {" and k", false},
                                            {"2", true},
                                            {" observed", false}})},
        {&AnalysisState::wrong_k1,
         runs({{"k", false},
               {"1", true},
               {" is in the range of typical k", false},
               {"2", true},
               {". If the empty wells of the plate contained Fluorescence data, please delete "
                "them and do the analysis again to get result of this well.",
                false}})},
        {&AnalysisState::wrong_k2, runs({{"wrong k", false}, {"2", true}})},
        {&AnalysisState::close_to_zero, runs({{"out of calibration range", false}})},
        {&AnalysisState::negative_A1, runs({{"negative A", false}, {"1", true}})},
        {&AnalysisState::empty_wells, runs({{"very low total Amplitude", false}})},
        {&AnalysisState::param_high_error,
         runs({{"high fitting error of some parameters", false}})},
    };
    fill(program);
    // Empties the lists that fill set, so those in the table start without its wells. The fits of
    // A1, A2 and B1 stay and keep rows 2 to 4.
    program.runtwarn.clear();
    program.negative_A1.clear();
    program.param_high_error.clear();
    std::vector<std::string> wells;
    for (size_t k = 0; k < table.size(); ++k) {
        std::string key = index_to_keys(5, static_cast<int>(k) + 1);  // E1 ... E9
        wells.push_back(key);
        program.double_fitted[key] = fit(1, 0.01, 1, 0.001, 1, 1, 1);
        // The well of index k goes into list k and each one after it. E3, for example, is in
        // equal_k1_k2 and the six lists below it, so only the right precedence gives the equal-k
        // text; E9 is in the last list alone.
        for (size_t lower = k; lower < table.size(); ++lower) {
            (program.*table[lower].list).push_back(key);
            (program.*table[lower].list).push_back(key);  // repeats change nothing
        }
    }
    XlsxParts book = exported();
    auto cells = book.cells("All_parameters");
    for (size_t k = 0; k < table.size(); ++k) {
        // Row 1 is the header and rows 2 to 4 hold the wells of fill, so E1 is in row 5 and E9 in
        // row 13.
        expect_text(cells, ref('A', 5 + k), wells[k]);  // rows after A1, A2, B1
        ASSERT_TRUE(cells.count(ref('N', 5 + k))) << "priority " << k + 1;
        expect_runs(cells.at(ref('N', 5 + k)), table[k].runs);
    }
}

TEST_F(Report, ChartImagesAtTheirCellsAtNaturalSize) {
    fill(program);
    XlsxParts book = exported();
    auto results = book.images("Results");
    auto parameters = book.images("All_parameters");
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(parameters.size(), 1u);
    // Anchors count rows and columns from zero: row 1 and column 5 are F2, row 3 and column 18 are
    // S4.
    EXPECT_EQ(results[0].row, 1);  // F2
    EXPECT_EQ(results[0].col, 5);
    EXPECT_EQ(parameters[0].row, 3);  // S4
    EXPECT_EQ(parameters[0].col, 18);
    for (const auto& image : {results[0], parameters[0]}) {
        EXPECT_EQ(image.row_offset, 0);
        EXPECT_EQ(image.col_offset, 0);
        // Drawing sizes are in EMU, 914,400 to the inch, which makes 9525 per pixel at 96 pixels
        // to the inch; a width of 640 pixels is 6,096,000. Any scaling of the picture would change
        // these numbers.
        EXPECT_EQ(image.width_emu, 640 * 9525);  // 640 x 480 pixels, unscaled
        EXPECT_EQ(image.height_emu, 480 * 9525);
        EXPECT_EQ(book.part(image.media).substr(0, 4), "\x89PNG");
    }
    // The sheets show different charts, so they must refer to different picture parts.
    EXPECT_NE(results[0].media, parameters[0].media);
    // An export that placed a blank chart would pass the size checks above, so the bytes are
    // compared with those of a panel drawn without content.
    EXPECT_NE(book.part(results[0].media), empty_panel_png());  // not empty panels
    EXPECT_NE(book.part(parameters[0].media), empty_panel_png());
}

TEST_F(Report, AReportWrittenOnAWorkerThreadEqualsOneOfTheMainThread) {
    fill(program);
    XlsxParts here = exported();
    // A second path keeps the first workbook from being replaced.
    std::string there_path = dir.file("worker.xlsx");
    // The thread is joined at once, so the program is never used by two threads together; only the
    // thread that does the drawing differs.
    std::thread([&] { program.export_to_Excel(there_path); }).join();
    XlsxParts there(there_path);
    EXPECT_EQ(there.sheet_names(), here.sheet_names());
    for (const char* sheet : {"Results", "All_parameters"}) {
        const std::vector<test::ImageAnchor> images = there.images(sheet);
        ASSERT_EQ(images.size(), 1u);
        const test::ImageAnchor& image = images[0];
        EXPECT_EQ(image.width_emu, 640 * 9525);
        // The chart is the very image the main thread makes: colours, texts and all.
        EXPECT_TRUE(there.part(image.media) == here.part(here.images(sheet)[0].media)) << sheet;
        EXPECT_EQ(there.part("xl/worksheets/sheet1.xml"), here.part("xl/worksheets/sheet1.xml"));
    }
}

TEST_F(Report, BeforeAnyCalculation) {
    // Takes away the results and calibration points but leaves the fits. The slope and intercept
    // of fill stay set, and still the calibration chart must be empty when there are no points.
    fill(program);
    program.result.clear();
    program.x_pmol.clear();
    program.calAmplitude.clear();
    program.outer_results.clear();
    program.param_high_error.clear();
    program.negative_A1.clear();
    // With the other flags cleared, this one supplies the reason expected for B1 in N4; runtwarn
    // is left alone and still marks A2.
    program.Akaike_single = {"B1"};
    XlsxParts book = exported();
    EXPECT_TRUE(book.cells("Results").empty());
    auto images = book.images("Results");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(book.part(images[0].media), empty_panel_png());  // an empty panel

    auto cells = book.cells("All_parameters");
    expect_text(cells, "A2", "A1");
    expect_text(cells, "A3", "A2");
    expect_text(cells, "A4", "B1");
    expect_text(cells, "M3", "the least-squares minimization failed");
    expect_text(cells, "N4", "no specific dNTP incorporation phase observed");
}

TEST_F(Report, NoDataAtAll) {
    XlsxParts book = exported();
    EXPECT_EQ(book.sheet_names(),
              (std::vector<std::string>{"Results", "All_parameters", "Analysis"}));
    EXPECT_TRUE(book.cells("Results").empty());
    auto cells = book.cells("All_parameters");
    // Columns B to L are eleven, and N makes twelve.
    EXPECT_EQ(cells.size(), 12u);  // the header: every column but A and M
    for (const auto& [ref, cell] : cells)
        EXPECT_EQ(ref.substr(1), "1");
    // Both charts are placed even when there is nothing to draw, so the layout of the sheets does
    // not depend on the data.
    for (const std::string sheet : {"Results", "All_parameters"}) {
        auto images = book.images(sheet);
        ASSERT_EQ(images.size(), 1u) << sheet;
        EXPECT_EQ(book.part(images[0].media), empty_panel_png()) << sheet;
    }
}

TEST_F(Report, LeavesTheScreenPanelsAsTheyWere) {
    fill(program);
    // Gives both panels content first, since an export that borrowed them for its own charts might
    // go unnoticed if they were blank.
    program.draw_curve(program.ax, "A1");
    program.draw_calib(program.ax2);
    program.calib_magnifier("B1");
    Panel left = program.ax, right = program.ax2;
    // Copies of the panels and of the state are taken after the drawing and before the export, so
    // any difference below comes from the export.
    AnalysisState before = program.state();
    program.export_to_Excel(path);
    EXPECT_EQ(program.ax, left);
    EXPECT_EQ(program.ax2, right);
    EXPECT_EQ(program.state(), before);
}

TEST_F(Report, RefusedTargetKeepsTheOldReport) {
    fill(program);
    program.export_to_Excel(path);
    std::string old = test::read_file(path);
    // Changes a result so that a new report would differ from the old one; otherwise equal bytes
    // would not show that nothing was written.
    program.result["A1"] = Number(99.0);
    // On POSIX systems, renaming over a file needs permission on the directory and not on the
    // file, so a read-only target has to be refused on its own account.
    chmod(path.c_str(), 0444);
    try {
        program.export_to_Excel(path);
        FAIL() << "a read-only report was replaced";
    } catch (const SaveFailure& f) {
        EXPECT_EQ(f.kind, SaveFailure::Kind::PermissionDenied);
    }
    EXPECT_EQ(test::read_file(path), old);
    chmod(path.c_str(), 0644);

    try {
        // A missing directory has to be told apart from a refused permission, so the kind is
        // checked as well as the failure.
        program.export_to_Excel(dir.file("missing/report.xlsx"));
        FAIL();
    } catch (const SaveFailure& f) {
        EXPECT_EQ(f.kind, SaveFailure::Kind::NotFound);
    }
}

// A full disk: every write of the workbook fails (it goes to /dev/full). The report fails with
// the writer's reason, once: it is not written again another way, and nothing is left behind.
TEST_F(Report, AReportThatCannotBeWrittenIsAttemptedOnce) {
    fill(program);
    int opened = 0;
    // Stands in for the function that opens the workbook and ignores the target path. The device
    // /dev/full can be opened, but writes to it fail for lack of space, so the error comes up only
    // when the workbook is written out.
    const ReportOpener full_disk = [&](const std::string&, const char* parts) {
        ++opened;
        lxw_workbook_options options{};
        // The C library's option is a plain char pointer, hence the cast. The writer's own folder
        // for temporary parts is passed on as it was given.
        options.tmpdir = const_cast<char*>(parts);
        return workbook_new_opt("/dev/full", &options);
    };
    const std::string failure = test::failure_of(
        [&] { write_report(program, report_images(program), path, {}, full_disk); });
    // Searching from position 0 tests for a prefix; the reason that follows comes from the library
    // and is not fixed here.
    EXPECT_EQ(failure.rfind("The Excel report could not be written: ", 0), 0u) << failure;
    EXPECT_EQ(opened, 1);
    // Covers the target and whatever else the writer may have put beside it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

namespace {

// A calculated plate: calibration wells A1-A4 (a poor line), A5 rejected for equal rates, A6
// excluded by the user; B1 a sample, B2 one with a negative amplitude.
void calculate(FitterProgram& p) {
    // Seeds the inputs of a calibration and then runs it, so results, line and flags come from
    // calib_calc and not from the test. That call must stay last, after the wells, the amounts and
    // the exclusion are in place.
    std::vector<double> time;
    for (int i = 0; i < 20; ++i)
        time.push_back(30.0 * i);
    p.raw["Time"] = time;
    p.average_k2 = Number(0.001);
    // The first rate is 0.02 for each well, so A1 and k2 are what set the wells apart. The small
    // variance of 1e-4 gives A1 a standard error of 0.01.
    auto well = [&](const std::string& key, double A1, double k2) {
        p.double_fitted[key] = fit(A1, 0.02, 500, k2, 3000, 1.0, 1e-4);
        std::vector<double> tail(time.begin() + 4, time.end());
        const auto& q = p.double_fitted[key].params;
        p.lag_splitted[key] = double_exp_func(tail, q[0], q[1], q[2], q[3], q[4]);
        p.raw[key] = {0.0, 1000.0};
    };
    // Wells A1 to A4 give the points (1, 15), (2, 25), (4, 60) and (8, 70). An ordinary
    // least-squares line through them has a slope near 7.91, an intercept near 12.8 and an R² of
    // only about 0.85, hence the poor line.
    const double amounts[] = {1, 2, 4, 8, 3, 5}, amplitudes[] = {15, 25, 60, 70, 40, 50};
    for (int i = 0; i < 6; ++i) {
        const std::string key = ref('A', i + 1);
        // Index 4 is A5: its k2 of 0.019 nearly equals its k1 of 0.02, which gets it rejected.
        well(key, amplitudes[i], i == 4 ? 0.019 : 0.001);
        p.calib_all[key] = Number(amounts[i]);
    }
    p.outer["A6"] = Number(5.0);
    well("B1", 45, 0.001);
    well("B2", -3, 0.001);
    p.calib_calc();
}

// The row (1-based) whose column A holds the text.
std::size_t row_of(const std::map<std::string, test::SheetCell>& cells, const std::string& text) {
    // Returns the first row whose whole text matches, so "Well" does not stop at "Calibration
    // well". If there is none, the failure is recorded without ending the test and 0 is returned,
    // which is no row of a sheet.
    for (std::size_t row = 1; row < 100; ++row) {
        const auto cell = cells.find(ref('A', row));
        if (cell != cells.end() && !cell->second.is_number && cell->second.text == text)
            return row;
    }
    ADD_FAILURE() << "no row " << text;
    return 0;
}

}  // namespace

// The third sheet: program and date, the sources with their timing, the calibration line with
// its wells, the warnings, and every well's amount with its error and interval.
TEST_F(Report, AnalysisSheetTellsHowSureEachAmountIs) {
    calculate(program);
    write_report(program, report_images(program), path,
                 {{"/data/run 1.xlsx", "cycle length 30 s"}});
    XlsxParts book(path);
    ASSERT_EQ(book.sheet_names(),
              (std::vector<std::string>{"Results", "All_parameters", "Analysis"}));
    const auto cells = book.cells("Analysis");

    expect_text(cells, "A1", "Program");
    EXPECT_EQ(cells.at("B1").text, std::string("Tavrell ") + kVersion);
    expect_text(cells, "A2", "Date");
    // A date cell: days since 1899-12-30 in local time, within a minute of now.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // 25569 is the day number of 1970-01-01 in this count. The offset from UTC is added before
    // dividing by the seconds of a day, because the cell holds local time.
    const double today = static_cast<double>(now + local.tm_gmtoff) / 86400 + 25569;
    ASSERT_TRUE(cells.at("B2").is_number);
    EXPECT_NEAR(cells.at("B2").number, today, 60.0 / 86400);
    const std::size_t source = row_of(cells, "Source file");
    expect_text(cells, ref('B', source), "Timing");
    expect_text(cells, ref('A', source + 1), "/data/run 1.xlsx");
    expect_text(cells, ref('B', source + 1), "cycle length 30 s");

    // Computed from the same program as the sheet, so the test compares what was written with the
    // statistics and does not repeat their formulas. It must hold a value before it is
    // dereferenced below.
    const auto line = line_statistics(program);
    ASSERT_TRUE(line.has_value());
    const std::size_t l = row_of(cells, "Calibration line");
    // n is 4 because the rejected A5 and the excluded A6 do not count towards the line.
    const std::pair<const char*, double> line_rows[] = {{"slope", program.slope->value},
                                                        {"intercept", program.intercept.value},
                                                        {"R²", program.R2->value},
                                                        {"n", 4},
                                                        {"s_y/x", line->residual_sd}};
    for (std::size_t i = 0; i < std::size(line_rows); ++i) {
        expect_text(cells, ref('A', l + 1 + i), line_rows[i].first);
        expect_number(cells, ref('B', l + 1 + i), line_rows[i].second);
    }

    const std::size_t c = row_of(cells, "Calibration well");
    const char* uses[] = {"effective", "effective", "effective",
                          "effective", "rejected",  "excluded"};
    for (std::size_t i = 0; i < 6; ++i) {
        expect_text(cells, ref('A', c + 1 + i), ref('A', i + 1));
        expect_text(cells, ref('C', c + 1 + i), uses[i]);
    }
    // The wells start one row below the heading, so c + 5 is A5, with its amount of 3 and the
    // reason for its rejection. An effective well such as A1 has no reason cell.
    expect_number(cells, ref('B', c + 5), 3.0);
    expect_text(cells, ref('D', c + 5), "equal k1 and k2 observed");
    EXPECT_EQ(cells.count(ref('D', c + 1)), 0u);

    const std::size_t w = row_of(cells, "Warnings");
    const auto warnings = calibration_warnings(program);
    ASSERT_EQ(warnings.size(), 1u);  // the poor line
    expect_text(cells, ref('A', w + 1), warnings[0]);

    const std::size_t first = row_of(cells, "Well");
    // Walks the results in map order alongside the rows, so a missing, extra or misplaced well
    // shifts the comparison and fails.
    std::size_t row = first + 1;
    for (const auto& [key, result] : program.result) {
        SCOPED_TRACE(key);
        expect_text(cells, ref('A', row), key);
        const auto u = amount_uncertainty(program, *line, key);
        // Only B1 has an error and an interval: A1 to A6 are calibration wells, and B2 has a
        // negative amplitude.
        EXPECT_EQ(u.has_value(), key == "B1");
        if (result.is_mark())
            expect_text(cells, ref('B', row), "x");
        else
            expect_number(cells, ref('B', row), result.amount().value);
        if (u) {
            expect_number(cells, ref('C', row), u->se);
            expect_number(cells, ref('D', row), u->low);
            expect_number(cells, ref('E', row), u->high);
        } else {
            EXPECT_EQ(cells.count(ref('C', row)), 0u);
        }
        ++row;
    }
    // Six calibration wells and B1 come first, which makes B2 the eighth row below the heading.
    expect_text(cells, ref('A', first + 8), "B2");
    expect_text(cells, ref('G', first + 8), "high fitting error of A1 parameter");
    EXPECT_EQ(cells.count(ref('A', row)), 0u);  // one row per well
}

// Without a calculation or known sources the sheet says so, and the other sheets are as before.
TEST_F(Report, AnalysisSheetBeforeACalculation) {
    // The program is empty and the export is given no sources; each section still has its heading,
    // with a text below it in place of data.
    XlsxParts book = exported();
    const auto cells = book.cells("Analysis");
    expect_text(cells, ref('A', row_of(cells, "Source file") + 1), "not recorded");
    expect_text(cells, ref('A', row_of(cells, "Calibration line") + 1),
                "none: no calculation has completed");
    expect_text(cells, ref('A', row_of(cells, "Warnings") + 1), "none");
    // The list of wells is the exception: its heading stands with no row below it.
    EXPECT_EQ(cells.count(ref('A', row_of(cells, "Well") + 1)), 0u);
}
