/*
 * Runs the batch in temporary folders and checks its exit status, its progress lines and the files
 * it leaves. The expected values come from a FitterProgram driven through the desktop's sequence
 * of calls, and its state, turned into text by analysis_text(), has to equal the written .dntp in
 * full. Written files are read back through read_analysis_text(), Workbook or XlsxParts, and
 * parse_csv(). The table of example plates ties the tests together, since input paths, output
 * names and progress lines are all derived from it. Each test makes its own temporary folder, so
 * no test depends on the order of the others.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/number_text.hpp"
#include "engine/workbook.hpp"
#include "storage/analysis_file.hpp"
#include "storage/calibration_file.hpp"
#include "tests/batch/batch_support.hpp"
#include "tests/common/budget_exports.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"
#include "tests/common/xlsx_parts.hpp"

namespace tavrell {
namespace {

namespace fs = std::filesystem;
using test::example;
using test::read_file;

// The name is the export's file name without its extension. The batch uses it for "<name>.dntp"
// and "<name>-report.xlsx", in the progress line and in the first column of the summary.
struct ExamplePlate {
    const char* file;
    const char* name;
    const char* layout;  // its name in the table of layouts
};

// The order counts: example_run() passes the plates in this order, and the first test derives
// "[1/3]" to "[3/3]" from the index. A further entry also needs the literal 3s in the tests
// changed, and its own branch in analyse_as_the_desktop_does(), which takes any layout but cfx and
// ariamx for QuantStudio.
const std::vector<ExamplePlate> kExamples = {
    {"cfx_plate.xlsx", "cfx_plate", "cfx"},
    {"ariamx_plate.xlsx", "ariamx_plate", "ariamx"},
    {"quantstudio_plate.xlsx", "quantstudio_plate", "quantstudio"},
};

// The arguments in `more` go in front of the three examples, so they may hold options as well as
// further plates. With {"--jobs", "1", broken} the broken export becomes plate 1 of 4 and
// cfx_plate plate 2.
std::vector<std::string> example_run(const std::string& output,
                                     std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "--cycle-length", "30", "--calibration", example("calibration.calib"), "--output", output};
    args.insert(args.end(), more.begin(), more.end());
    for (const ExamplePlate& plate : kExamples)
        args.push_back(example(plate.file));
    return args;
}

// The desktop program's road: open the export, give 30 s, then, when asked, import the
// calibration layout and Calculate.
void analyse_as_the_desktop_does(FitterProgram& p, const ExamplePlate& plate,
                                 bool calculate = true) {
    std::string path = example(plate.file);
    // A std::string, because == between two char pointers would compare addresses and not the
    // text.
    const std::string layout = plate.layout;
    if (layout == "cfx") {
        p.process_data_CFX(p.filereader_CFX(path), "30");
    } else if (layout == "ariamx") {
        p.process_data_AriaMx(p.filereader_AriaMx(path), "30");
    } else {
        p.clear_everything();
        p.filereader_QuantStudio(path);
        // One segment row with a cycle length and no cycle count. The batch has to arrive at the
        // same state from --cycle-length 30, or the .dntp comparison fails.
        p.process_data_QS({{"30"}});
    }
    // The order is that of the desktop: the curves are analysed, then fitted, and only then does a
    // calculation follow.
    p.curve_analysis();
    p.double_fitting();
    // Stopping here gives the state that a run without --calibration has to write: fits, but no
    // calibration layout and no amounts.
    if (!calculate)
        return;
    // The layout has to be in calib_all before calib_calc() runs; the batch gets the same file
    // through --calibration.
    p.calib_all = read_calibration_text(read_file(example("calibration.calib")));
    p.calib_calc();
}

// Picks the rows whose first column is the plate's name and keeps their order, so that a test can
// compare them with the wells one by one. The header drops out because its first field is no plate
// name. Reading row[0] needs no check, since parse_csv() starts each row with one field.
std::vector<std::vector<std::string>> rows_of(const std::vector<std::vector<std::string>>& csv,
                                              const std::string& plate) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : csv)
        if (row[0] == plate)
            rows.push_back(row);
    return rows;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(BatchRun, AnalysesTheExampleExportsOfAllThreeLayoutsAsTheDesktopDoes) {
    test::TempDir dir;
    test::BatchRun run = test::run_batch(example_run(dir.path()));
    // An ASSERT, as the rest reads files that only a successful run leaves; the batch's messages
    // are printed when it fails.
    ASSERT_EQ(run.status, batch::kExitSuccess) << run.err;
    auto summary = test::parse_csv(read_file(dir.file("summary.csv")));
    // One header row and 96 rows for each of the three plates: 1 + 3 * 96 = 289.
    EXPECT_EQ(summary.size(), 1 + 3 * 96u);

    for (std::size_t i = 0; i < kExamples.size(); ++i) {
        const ExamplePlate& plate = kExamples[i];
        SCOPED_TRACE(plate.name);
        std::ostringstream progress;
        // For the first plate this gives "[1/3] cfx_plate (cfx): 96 wells fitted, amounts
        // calculated".
        progress << '[' << i + 1 << "/3] " << plate.name << " ("
                 << plate.layout
                 << "): 96 wells fitted, amounts calculated";
        EXPECT_TRUE(has(run.err, progress.str()));
        const std::string dntp = read_file(dir.file(std::string(plate.name) + ".dntp"));
        FitterProgram desktop;
        analyse_as_the_desktop_does(desktop, plate);
        // The whole texts are compared, so a difference in any stored value fails the test, not
        // only one in the results.
        EXPECT_EQ(dntp, analysis_text(desktop.state()));

        // Reopened, the file gives the same plate, and its recalculation the same results.
        FitterProgram reopened;
        read_analysis_text(dntp, reopened);
        ASSERT_TRUE(reopened.is_calibration_ready);
        EXPECT_EQ(analysis_text(reopened.state()), dntp);
        // This must be a copy: calib_calc() works on the same object, and a reference would
        // compare the new results with themselves.
        const auto results = reopened.result;
        reopened.calib_calc();
        EXPECT_EQ(reopened.result, results);
        // Compared without a tolerance, so the slope has to survive being written as text and read
        // back with no loss of digits.
        EXPECT_EQ(reopened.slope, desktop.slope);

        // The summary lists every well of the plate, in its order, with its result.
        auto rows = rows_of(summary, plate.name);
        // Guards the loop below, which indexes rows by a counter and would run past the end if the
        // summary had fewer wells.
        ASSERT_EQ(rows.size(), reopened.double_fitted.size());
        std::size_t r = 0;
        // Walks the wells in the container's own order while r counts the summary rows, so a
        // summary with the right wells in another order fails at the key comparison.
        for (const auto& [key, fit] : reopened.double_fitted) {
            const ResultValue& result = reopened.result.at(key);
            EXPECT_EQ(rows[r][1], key);
            // A result is either a mark, shown as "x", or an amount. The amount goes through
            // number_text(), so the summary has to hold the same digits as that function gives.
            EXPECT_EQ(rows[r][2], result.is_mark() ? "x" : number_text(result.amount()));
            // The slope belongs to the plate and not to a well, so the same text is expected in
            // column 5 of each of its rows.
            EXPECT_EQ(rows[r][5], number_text(*reopened.slope));
            ++r;
        }

        Workbook report = Workbook::open(dir.file(std::string(plate.name) + "-report.xlsx"));
        ASSERT_EQ(report.sheet_count(), 3u);
        EXPECT_EQ(report.sheet_name(2), "Analysis");
        EXPECT_EQ(report.sheet_name(0), "Results");
        // Results has one row for each well and no header, while All_parameters has a header above
        // its wells, hence 96 rows here and 97 there.
        EXPECT_EQ(report.sheet(0).rows(), 96u);
        EXPECT_EQ(report.sheet_name(1), "All_parameters");
        EXPECT_EQ(report.sheet(1).rows(), 97u);
    }
    // The wells without dNTP get the mark and the report's reason.
    auto h12 = rows_of(summary, "cfx_plate").back();
    // H12 is the last well in the summary's order, so back() finds it. Column 2 then holds the
    // mark and column 3 the reason for it.
    EXPECT_EQ(h12[1], "H12");
    EXPECT_EQ(h12[2], "x");
    EXPECT_EQ(h12[3], "no specific dNTP incorporation phase observed");
}

TEST(BatchRun, AFailingPlateIsReportedAndTheOthersAreWritten) {
    test::TempDir dir;
    // Two kinds of failure: broken.xlsx is no workbook at all, while notes.xlsx opens as one but
    // has nothing by which a layout could be told.
    const std::string broken = dir.file("broken.xlsx"), notes = dir.file("notes.xlsx");
    test::write_file(broken, "not a workbook");
    test::write_xlsx(notes, {{"Notes", {{test::T("Plate of Monday")}}}});
    const std::string out = dir.file("out");

    test::BatchRun run =
        test::run_batch({"--cycle-length", "30", "--output", out, example("cfx_plate.xlsx"), broken,
                         notes, example("ariamx_plate.xlsx"), example("quantstudio_plate.xlsx")});
    // The status reports a failure although three of the five plates were written, so a caller
    // can't take it to mean that nothing was produced.
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    // Without a calibration layout "96 wells fitted" is followed directly by "; wrote", with no
    // word about amounts.
    EXPECT_TRUE(has(run.err, "[1/5] cfx_plate (cfx): 96 wells fitted; wrote")) << run.err;
    EXPECT_TRUE(has(run.err, "[2/5] broken: not analysed: " + broken + ": "));
    EXPECT_TRUE(has(run.err, "[3/5] notes: not analysed: " + notes +
                                 ": the layout cannot be told from the workbook"));
    EXPECT_TRUE(has(run.err, "[4/5] ariamx_plate (ariamx): 96 wells fitted; wrote"));
    EXPECT_TRUE(has(run.err, "5 plates, 2 failed"));
    // Without a calibration layout each plate is written as fitted, as the desktop saves it
    // before any calculation (the QuantStudio import starts from a reset analysis).
    for (const ExamplePlate& plate : kExamples) {
        FitterProgram desktop;
        analyse_as_the_desktop_does(desktop, plate, false);
        EXPECT_EQ(read_file(out + "/" + plate.name + ".dntp"), analysis_text(desktop.state()))
            << plate.name;
    }
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(out))
        written.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no specified order, so the names are sorted before
    // they are compared with the sorted list. As the list is exact, it also shows that the two
    // failed plates left no file and that no temporary file stayed behind.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"ariamx_plate-report.xlsx", "ariamx_plate.dntp",
                                                 "cfx_plate-report.xlsx", "cfx_plate.dntp",
                                                 "quantstudio_plate-report.xlsx",
                                                 "quantstudio_plate.dntp", "summary.csv"}));

    auto summary = test::parse_csv(read_file(out + "/summary.csv"));
    // A plate that could not be analysed still gets one row, with its message in column 3 where
    // other rows give the reason of a well. The ASSERT protects the [0] on the next line.
    ASSERT_EQ(rows_of(summary, "broken").size(), 1u);
    EXPECT_TRUE(has(rows_of(summary, "broken")[0][3], broken));
    EXPECT_EQ(rows_of(summary, "cfx_plate").size(), 96u);
    EXPECT_EQ(rows_of(summary, "cfx_plate")[0][2], "");  // no calibration layout: no amounts
}

TEST(BatchRun, AFailedCalculationStillWritesThePlateForItsReasons) {
    test::TempDir dir;
    // An empty object is a readable layout that names no wells. The run therefore gets past
    // loading it and fails only at the plate's calculation, unlike the file with well Z9 in a
    // later test, which stops the run at once.
    test::write_file(dir.file("none.calib"), "{}");
    test::BatchRun run =
        test::run_batch({"--cycle-length", "30", "--calibration", dir.file("none.calib"),
                         "--output", dir.path(), example("cfx_plate.xlsx")});
    // A failed calculation counts as a failed plate in the exit status, even though both of the
    // plate's files are written.
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    EXPECT_TRUE(has(run.err,
                    "96 wells fitted; the calculation failed: The calibration wells "
                    "were not specified"))
        << run.err;
    FitterProgram reopened;
    read_analysis_text(read_file(dir.file("cfx_plate.dntp")), reopened);
    // The saved analysis has all 96 fits but is not marked as calibrated, so it can be opened and
    // calculated again with another layout.
    EXPECT_FALSE(reopened.is_calibration_ready);
    EXPECT_EQ(reopened.double_fitted.size(), 96u);
    EXPECT_TRUE(fs::exists(dir.file("cfx_plate-report.xlsx")));
    // The summary says why the wells have no amount.
    EXPECT_TRUE(has(read_file(dir.file("summary.csv")),
                    "calculation failed: The calibration wells were not specified"));
}

// A calibration of two wells warns on the plate's progress line; the amounts stay as calculated.
TEST(BatchRun, CalibrationWarningsAreOnTheProgressLine) {
    test::TempDir dir;
    // A straight line passes exactly through two points, so R2 is 1.0000 whatever the readings
    // are. That is why the number of wells has to be warned about separately.
    test::write_file(dir.file("two.calib"), "{\"A1\": 2, \"B1\": 4}");
    test::BatchRun run =
        test::run_batch({"--cycle-length", "30", "--calibration", dir.file("two.calib"), "--output",
                         dir.path(), example("cfx_plate.xlsx")});
    // A warning leaves the run successful; it changes the progress line and not the exit status.
    EXPECT_EQ(run.status, batch::kExitSuccess) << run.err;
    EXPECT_TRUE(has(run.err,
                    "amounts calculated (R2 1.0000); warning: The calibration line rests "
                    "on only 2 calibration wells; wrote "))
        << run.err;
    // Row 5 of the Analysis sheet names the export as its path was given in column A and the
    // timing of its readings in column B.
    const auto sheet = test::XlsxParts(dir.file("cfx_plate-report.xlsx")).cells("Analysis");
    EXPECT_EQ(sheet.at("A5").text, example("cfx_plate.xlsx"));
    EXPECT_EQ(sheet.at("B5").text, "cycle length 30 s");
    // The counterpart: the example layout must give no warning, which shows that the text above
    // comes from the two-well layout and not from every calibrated run.
    test::BatchRun sound =
        test::run_batch({"--cycle-length", "30", "--calibration", example("calibration.calib"),
                         "--output", dir.file("sound"), example("cfx_plate.xlsx")});
    EXPECT_FALSE(has(sound.err, "warning")) << sound.err;
}

TEST(BatchRun, AnUnusableCalibrationFileStopsBeforeAnyPlate) {
    test::TempDir dir;
    // Z9 lies on neither plate format used in these tests: 96 wells end at H12 and 384 at P24.
    test::write_file(dir.file("bad.calib"), "{\"Z9\": 1.0}");
    test::BatchRun run =
        test::run_batch({"--cycle-length", "30", "--calibration", dir.file("bad.calib"), "--output",
                         dir.file("out"), example("cfx_plate.xlsx")});
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    EXPECT_TRUE(
        has(run.err, "The calibration setup file " + dir.file("bad.calib") + " cannot be used: "));
    // Not even the output folder is made, which shows that the layout is read before anything is
    // written.
    EXPECT_FALSE(fs::exists(dir.file("out")));
}

TEST(BatchRun, AnOutputThatCannotBeWrittenFailsOnlyItself) {
    test::TempDir dir;
    fs::create_directory(dir.file("cfx_plate.dntp"));  // a folder in the way of the file
    // The run meets two obstacles at once: the .dntp name is taken by a folder, and the summary's
    // own folder does not exist and is not created for it. Each is reported by itself, and the
    // report is written in spite of both.
    test::BatchRun run =
        test::run_batch({"--cycle-length", "30", "--output", dir.path(), "--summary",
                         dir.file("missing/summary.csv"), example("cfx_plate.xlsx")});
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    // One progress line carries both outcomes, first the file that was written and then the one
    // that was not, followed by the reason.
    EXPECT_TRUE(has(run.err, "; wrote " + dir.file("cfx_plate-report.xlsx") + "; " +
                                 dir.file("cfx_plate.dntp") + " not written: "))
        << run.err;
    EXPECT_TRUE(
        has(run.err, "the summary " + dir.file("missing/summary.csv") + " was not written"));
    EXPECT_TRUE(fs::is_directory(dir.file("cfx_plate.dntp")));
}

// The parts of two reports agree, all but the workbook's creation time.
void expect_same_report(const std::string& path, const std::string& expected_path) {
    test::XlsxParts report(path), expected(expected_path);
    for (const char* part : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                             "xl/sharedStrings.xml", "xl/media/image1.png", "xl/media/image2.png",
                             "xl/drawings/drawing1.xml", "xl/drawings/drawing2.xml"}) {
        // Names the part in a failure message. That is needed because the comparison below is an
        // EXPECT_TRUE on ==, which prints only that it was false and so keeps whole sheets and
        // images out of the test output.
        SCOPED_TRACE(part);
        // In a helper an ASSERT returns from the helper only: the remaining parts of this report
        // are skipped, but the calling test goes on.
        ASSERT_TRUE(expected.has(part));
        EXPECT_TRUE(report.part(part) == expected.part(part));
    }
}

TEST(BatchRun, ParallelAndSequentialRunsWriteTheSameFiles) {
    test::TempDir dir;
    const std::string broken = dir.file("broken.xlsx");
    test::write_file(broken, "not a workbook");
    // The broken export comes first of the four plates and needs no fitting, so with several jobs
    // the plates are unlikely to finish in the order given. It also makes each of the three runs
    // end with kExitPlateFailed.
    test::BatchRun one = test::run_batch(example_run(dir.file("one"), {"--jobs", "1", broken}));
    test::BatchRun many = test::run_batch(example_run(dir.file("many"), {"--jobs", "4", broken}));
    // The default: as many plates at once as there are usable cores.
    test::BatchRun automatic = test::run_batch(example_run(dir.file("automatic"), {broken}));
    EXPECT_EQ(one.status, batch::kExitPlateFailed);
    EXPECT_EQ(many.status, batch::kExitPlateFailed);
    EXPECT_EQ(automatic.status, batch::kExitPlateFailed);
    for (const char* file :
         {"summary.csv", "cfx_plate.dntp", "ariamx_plate.dntp", "quantstudio_plate.dntp"}) {
        SCOPED_TRACE(file);
        std::string sequential = read_file(dir.file("one/") + file);
        // Two empty texts would be equal too, so the sequential file has to hold something before
        // it can serve as the reference.
        EXPECT_FALSE(sequential.empty());
        EXPECT_EQ(read_file(dir.file("many/") + file), sequential);
        EXPECT_EQ(read_file(dir.file("automatic/") + file), sequential);
    }
    // The reports, made on as many threads at once, hold the same cells and images.
    for (const ExamplePlate& plate : kExamples) {
        SCOPED_TRACE(plate.name);
        std::string report = std::string(plate.name) + "-report.xlsx";
        expect_same_report(dir.file("many/") + report, dir.file("one/") + report);
        expect_same_report(dir.file("automatic/") + report, dir.file("one/") + report);
    }
    // The progress lines come in the order the plates were given, whatever finished first.
    const auto lines_of = [&](const test::BatchRun& run, const char* folder) {
        std::string lines = run.err;
        const std::string path = dir.file(folder);
        for (std::size_t at; (at = lines.find(path)) != std::string::npos;)
            lines.replace(at, path.size(), "OUT");
        return lines;
    };
    EXPECT_EQ(lines_of(many, "many"), lines_of(one, "one"));
    EXPECT_EQ(lines_of(automatic, "automatic"), lines_of(one, "one"));
}

TEST(BatchRun, ReportsThatCannotBeWrittenFailOneByOneAndTheRestIsWritten) {
    test::TempDir dir;
    for (const char* name : {"cfx_plate-report.xlsx", "quantstudio_plate-report.xlsx"}) {
        test::write_file(dir.file(name), "an older report");
        // The old reports may be read but not written, so the batch has to refuse them instead of
        // replacing them.
        chmod(dir.file(name).c_str(), 0444);
    }
    // With three jobs for three plates, two failing reports and a good one may be in the making at
    // the same time, and a failure must stay with its own plate.
    test::BatchRun run = test::run_batch(example_run(dir.path(), {"--jobs", "3"}));
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    for (const char* name : {"cfx_plate-report.xlsx", "quantstudio_plate-report.xlsx"}) {
        EXPECT_TRUE(has(run.err, dir.file(name) + " not written: ")) << run.err;
        // The old content has to be intact: a file that was emptied before the write failed would
        // show here.
        EXPECT_EQ(read_file(dir.file(name)), "an older report");
    }
    EXPECT_EQ(test::XlsxParts(dir.file("ariamx_plate-report.xlsx")).sheet_names(),
              (std::vector<std::string>{"Results", "All_parameters", "Analysis"}));
    // The .dntp of each plate is written, also for the two whose report failed, and it holds the
    // calibration layout.
    for (const ExamplePlate& plate : kExamples)
        EXPECT_TRUE(has(read_file(dir.file(std::string(plate.name) + ".dntp")), "\"calib_all\""));
    // Plates are counted here, not files: a plate with one of its two outputs missing is a failed
    // plate.
    EXPECT_TRUE(has(run.err, "3 plates, 2 failed; summary in"));
    EXPECT_TRUE(fs::exists(dir.file("summary.csv")));
}

// The example CFX export cut after cycle 30 into two exports, each counting its cycles from 1.
void split_cfx_example(const std::string& first, const std::string& second) {
    Workbook book = Workbook::open(example("cfx_plate.xlsx"));
    const Sheet& sheet = book.sheet(0);
    test::FixtureRows a, b;
    // Row 0 is the header and goes into both halves. Rows 1 to 30 go to the first export and the
    // rows from 31 on to the second.
    for (std::size_t r = 0; r < sheet.rows(); ++r) {
        std::vector<CellValue> row;
        for (std::size_t c = 0; c < sheet.columns(); ++c) {
            CellValue v = sheet.cell(r, c);
            // The cycle column is found by its header. In the second half 30 is taken off, so
            // cycle 31 in row 31 becomes cycle 1. The header row is left alone because of r > 30,
            // and std::get would throw if such a cell held no number.
            if (r > 30 && cell_equals(sheet.cell(0, c), "Cycle"))
                v = std::get<double>(v) - 30;
            row.push_back(v);
        }
        if (r <= 30)
            a.push_back(row);
        if (r == 0 || r > 30)
            b.push_back(row);
    }
    test::write_xlsx(first, {{sheet.name(), a}});
    test::write_xlsx(second, {{sheet.name(), b}});
}

TEST(BatchRun, AMeasurementInSeveralExportsIsOnePlate) {
    test::TempDir dir;
    split_cfx_example(dir.file("monday.xlsx"), dir.file("monday-2.xlsx"));
    // The form is "path:seconds,path:seconds": each export brings its own cycle length, so the run
    // below needs no --cycle-length.
    const std::string plate = dir.file("monday.xlsx") + ":30," + dir.file("monday-2.xlsx") + ":30";
    test::BatchRun whole = test::run_batch(example_run(dir.file("whole")));
    test::BatchRun split = test::run_batch({"--calibration", example("calibration.calib"),
                                            "--output", dir.file("split"), "--plate", plate});
    ASSERT_EQ(split.status, batch::kExitSuccess) << split.err;
    // The plate takes its name from its first export, here monday.xlsx, and counts as a single
    // plate.
    EXPECT_TRUE(has(split.err, "[1/1] monday (cfx)"));
    // The joined halves have to give the very text that the uncut export gives, so cycles, times,
    // fits and results all have to agree.
    EXPECT_EQ(read_file(dir.file("split/monday.dntp")),
              read_file(dir.file("whole/cfx_plate.dntp")));

    // Each export has its own cycle length: the second half's readings lie 60 s apart.
    test::BatchRun slower =
        test::run_batch({"--output", dir.file("slower"), "--plate",
                         dir.file("monday.xlsx") + ":30," + dir.file("monday-2.xlsx") + ":60"});
    ASSERT_EQ(slower.status, batch::kExitSuccess) << slower.err;
    FitterProgram reopened;
    read_analysis_text(read_file(dir.file("slower/monday.dntp")), reopened);
    const auto& time = reopened.raw.at("Time");
    // Checked first, since the lines below index into the times.
    ASSERT_EQ(time.size(), 60u);
    // The 30th reading comes after 30 cycles of 30 s: 30 * 30 = 900 s.
    EXPECT_EQ(time[29], 900.0);
    // The first reading of the second export follows at that export's own interval: 900 + 60 = 960
    // s. The times go on from the first half and do not start again at 0.
    EXPECT_EQ(time[30], 960.0);
    // All 30 readings of the second half are 60 s apart, which ends at 900 + 1800 = 2700 s.
    EXPECT_EQ(time.back(), 900.0 + 30 * 60);
}

TEST(BatchRun, QuantStudioSegmentsGoToTheEngineAsTheSegmentWindowHandsThemOver) {
    test::TempDir dir;
    const std::string qs = example("quantstudio_plate.xlsx");
    test::BatchRun one =
        test::run_batch({"--cycle-length", "30", "--calibration", example("calibration.calib"),
                         "--output", dir.file("one"), qs});
    // "30x20" stands for 20 cycles of 30 s. Both segments have the same cycle length and add up to
    // 20 + 40 = 60 cycles, so the readings get the same times as with --cycle-length 30.
    test::BatchRun two =
        test::run_batch({"--segments", "30x20,30x40", "--calibration", example("calibration.calib"),
                         "--output", dir.file("two"), qs});
    ASSERT_EQ(two.status, batch::kExitSuccess) << two.err;
    FitterProgram a, b;
    read_analysis_text(read_file(dir.file("one/quantstudio_plate.dntp")), a);
    read_analysis_text(read_file(dir.file("two/quantstudio_plate.dntp")), b);
    EXPECT_EQ(a.split_j, 0);  // one row, no cycle-count field
    EXPECT_EQ(b.split_j, 1);  // "+" pressed
    // The two ways of giving the timing leave a different split_j but must lead to equal times and
    // therefore to equal results.
    EXPECT_EQ(b.raw.at("Time"), a.raw.at("Time"));
    EXPECT_EQ(b.result, a.result);
    // The report names the export with the timing of its readings.
    const auto sheet =
        test::XlsxParts(dir.file("two/quantstudio_plate-report.xlsx")).cells("Analysis");
    EXPECT_EQ(sheet.at("A5").text, qs);
    EXPECT_EQ(sheet.at("B5").text, "segments 30 s × 20 cycles, 30 s × 40 cycles");
    EXPECT_EQ(test::XlsxParts(dir.file("one/quantstudio_plate-report.xlsx"))
                  .cells("Analysis")
                  .at("B5")
                  .text,
              "cycle length 30 s");

    // These segments cover only 20 + 30 = 50 cycles where the export has 60, and the plate fails
    // instead of being analysed in part.
    test::BatchRun wrong =
        test::run_batch({"--segments", "30x20,30x30", "--output", dir.file("wrong"), qs});
    EXPECT_EQ(wrong.status, batch::kExitPlateFailed);
    EXPECT_TRUE(has(wrong.err, "The number of the cycles does not match with data length"));
}

TEST(BatchRun, ATimingThatDoesNotSuitTheLayoutFailsThePlate) {
    test::TempDir dir;
    const std::string cfx = example("cfx_plate.xlsx"), aria = example("ariamx_plate.xlsx");
    // Each case pairs the arguments after --output with a part of the message expected. The second
    // shows that --plate is refused for a QuantStudio export even when it names just one; the
    // third that the message names the export that differs and the one it was compared with.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--segments", "30", cfx}, cfx + ": a CFX, AriaMx or RDML export needs --cycle-length"},
        {{"--plate", example("quantstudio_plate.xlsx") + ":30"},
         "a QuantStudio/StepOne run is one export"},
        {{"--plate", cfx + ":30," + aria + ":30"},
         aria + ": the exports of one plate must have the same layout, and " + cfx + " is cfx"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> all = {"--output", dir.path()};
        all.insert(all.end(), args.begin(), args.end());
        test::BatchRun run = test::run_batch(all);
        // A timing that does not suit the layout is a failed plate, not wrong usage.
        EXPECT_EQ(run.status, batch::kExitPlateFailed);
        EXPECT_TRUE(has(run.err, message)) << run.err;
    }
}

TEST(BatchRun, LayoutsAreToldFromTheWorkbook) {
    for (const ExamplePlate& plate : kExamples)
        EXPECT_EQ(batch::detect_layout(example(plate.file)), find_layout(plate.layout)) << plate.file;

    test::TempDir dir;
    // This workbook has the marks of two layouts, one in each sheet, so the choice would be
    // arbitrary. In the next one "Cycle" stands only in the second sheet. Both must be refused
    // with a hint at --layout and not guessed.
    test::write_xlsx(dir.file("both.xlsx"), {{"Multicomponent Data", {{test::T("Well")}}},
                                             {"Plots", {{test::T("Amplification Plots")}}}});
    test::write_xlsx(dir.file("late.xlsx"),
                     {{"Data", {{test::E, test::T("A1")}}}, {"Cycle", {{test::T("Cycle")}}}});
    EXPECT_TRUE(has(test::failure_of([&] { batch::detect_layout(dir.file("both.xlsx")); }),
                    "give the layout with --layout"));
    EXPECT_TRUE(has(test::failure_of([&] { batch::detect_layout(dir.file("late.xlsx")); }),
                    "give the layout with --layout"));

    // A layout given is used as given: the reader then says what is wrong.
    test::BatchRun run = test::run_batch({"--layout", "ariamx", "--cycle-length", "30", "--output",
                                          dir.path(), example("cfx_plate.xlsx")});
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    // The message comes from the AriaMx reader, which shows that --layout was followed although
    // the workbook is the CFX example.
    EXPECT_TRUE(has(run.err,
                    "The file does not contain the desired sheet ('Amplification Plots' "
                    "in the A1 field)"));
}

TEST(BatchRun, AWorkbookThatCannotBeReadSaysSoAndTwoLineMessagesReadAsSentences) {
    test::TempDir dir;
    const std::string damaged = test::fixture("readers/damaged_fat_cycle.xls");
    test::BatchRun run = test::run_batch({"--cycle-length", "30", "--output", dir.path(), damaged});
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    // The expected text ends in a line break, so nothing may follow the message on the plate's
    // line.
    EXPECT_TRUE(has(run.err, "[1/1] damaged_fat_cycle: not analysed: " + damaged +
                                 ": The .xls workbook is damaged: one of its sector chains "
                                 "runs in a cycle.\n"))
        << run.err;

    run = test::run_batch({"--layout", "quantstudio", "--cycle-length", "30", "--output",
                           dir.path(), example("cfx_plate.xlsx")});
    // The reader's message has two lines. On the progress line they are joined by a space, which
    // keeps one line for one plate.
    EXPECT_TRUE(has(run.err,
                    "the desired Multicomponent Data sheet. Please reexport your QuantStudio "
                    "measurement file ticking Multicomponent Data also!\n"))
        << run.err;
    auto summary = test::parse_csv(read_file(dir.file("summary.csv")));
    ASSERT_EQ(rows_of(summary, "cfx_plate").size(), 1u);
    // The summary keeps the line break inside its quoted field; parse_csv() ends a row only at
    // "\r\n" outside quotes, so the field comes back whole.
    EXPECT_TRUE(
        has(rows_of(summary, "cfx_plate")[0][3], "Multicomponent Data sheet\nPlease reexport"));
}

TEST(BatchRun, RealQuantStudioXlsExportIsAnalysed) {
    const std::string path = test::fixture("../../../shared/realdata/qs_rdml_7500_std.xls");
    if (!fs::exists(path))
        GTEST_SKIP() << "the real export " << path << " is not here; the test was skipped";
    test::TempDir dir;
    test::BatchRun run = test::run_batch({"--cycle-length", "30", "--output", dir.path(), path});
    EXPECT_TRUE(has(run.err, "[1/1] qs_rdml_7500_std (quantstudio): 24 wells fitted")) << run.err;
    AnalysisState written;
    read_analysis_text(read_file(dir.file("qs_rdml_7500_std.dntp")), written);
    // The 24 wells and two further columns, one of which is "Time". The size is checked first
    // because the [] on the next line would add a missing "Time" to the map.
    EXPECT_EQ(written.raw.size(), 24u + 2);
    EXPECT_EQ(written.raw["Time"].size(), 40u);
}

// 384-well plates: the QuantStudio export of a 384-well block with its layout beyond H12, and
// the real 384-well CFX export; the summary lists every well. The layout on a 96-well plate
// fails that plate's calculation, naming its first well off the plate.
TEST(BatchRun, Plates384AreAnalysedAndTheirLayoutFitsNo96WellPlate) {
    test::TempDir dir;
    const std::string calib = test::fixture("readers/quantstudio_384.calib");
    test::BatchRun run = test::run_batch({"--cycle-length", "30", "--calibration", calib,
                                          "--output", dir.file("out"),
                                          test::fixture("readers/quantstudio_384.xlsx")});
    ASSERT_EQ(run.status, batch::kExitSuccess) << run.err;
    // One well fewer than the 384 of the block is fitted, and the summary and the report have to
    // agree on 383. The missing one is not the last, as P24 is still listed.
    EXPECT_TRUE(has(run.err, "383 wells fitted, amounts calculated")) << run.err;
    auto summary = test::parse_csv(read_file(dir.file("out/summary.csv")));
    const auto rows = rows_of(summary, "quantstudio_384");
    ASSERT_EQ(rows.size(), 383u);
    EXPECT_EQ(rows.back()[1], "P24");
    AnalysisState written;
    read_analysis_text(read_file(dir.file("out/quantstudio_384.dntp")), written);
    EXPECT_EQ(written.plate_format(), kPlate384);
    // The report lists the plate's wells beyond H12 too, down to P24.
    Workbook report = Workbook::open(dir.file("out/quantstudio_384-report.xlsx"));
    EXPECT_EQ(report.sheet(0).rows(), 383u);
    Sheet parameters = report.sheet(1);
    // The header and 383 wells make 384 rows, so index 383 below is the last row.
    ASSERT_EQ(parameters.rows(), 384u);
    EXPECT_TRUE(cell_equals(parameters.cell(383, 0), "P24"));

    // The same layout with the 96-well example: I23 is beyond row H and beyond column 12. The
    // layout itself is readable, so the fault shows up only at this plate's calculation and is
    // given in the summary.
    test::BatchRun on96 = test::run_batch({"--cycle-length", "30", "--calibration", calib,
                                           "--output", dir.file("out96"),
                                           example("cfx_plate.xlsx")});
    EXPECT_TRUE(has(read_file(dir.file("out96/summary.csv")),
                    "The calibration setup names well I23, which is not on the 96-well plate"))
        << on96.err;

    const std::string real =
        test::fixture("../../../shared/realdata/cfx_wgatool_mda384_backslashzip.xlsx");
    // Skipping leaves the test at this point; the checks above have been made by then.
    if (!fs::exists(real))
        GTEST_SKIP() << "the real export " << real << " is not here; that part was skipped";
    test::BatchRun real_run =
        test::run_batch({"--cycle-length", "30", "--output", dir.file("real"), real});
    ASSERT_EQ(real_run.status, batch::kExitSuccess) << real_run.err;
    EXPECT_TRUE(has(real_run.err, "384 wells fitted")) << real_run.err;
    EXPECT_EQ(rows_of(test::parse_csv(read_file(dir.file("real/summary.csv"))),
                      "cfx_wgatool_mda384_backslashzip")
                  .size(),
              384u);
}

namespace tavrell {
namespace {

TEST(BatchRun, ACalibrationAmountThatIsNoPositiveFiniteNumberStopsTheRunNamingTheWell) {
    test::TempDir dir;
    // A negative amount, zero, and two that are numbers in floating point but not finite. A1 is
    // valid in each case, so the message has to single out B3.
    for (const char* amount : {"-2", "0", "NaN", "Infinity"}) {
        const std::string calib = dir.file("layout.calib");
        test::write_file(calib, std::string("{\"A1\": 10.0, \"B3\": ") + amount + "}");
        test::BatchRun run = test::run_batch({"--cycle-length", "30", "--calibration", calib,
                                              "--output", dir.file("out"),
                                              example("cfx_plate.xlsx")});
        EXPECT_EQ(run.status, batch::kExitPlateFailed) << amount;
        EXPECT_TRUE(has(run.err, "The calibration setup file " + calib +
                                     " cannot be used: This is not a valid calibration setup "
                                     "file. Entry \"B3\" must be a finite number above 0"))
            << run.err;
        // The run stops while reading the layout, so the plate has no analysis file, not even one
        // without amounts.
        EXPECT_FALSE(fs::exists(dir.file("out/cfx_plate.dntp"))) << amount;
    }
}

}  // namespace
}  // namespace tavrell

// The largest plate export a workbook may hold is read, trimmed, fitted, and its analysis file
// and report written within the memory a lab computer spares.
TEST(BatchRun, APlateAtTheCellBudgetIsAnalysedAndWrittenWithin300MiB) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's memory says nothing of the release build's peak";
#endif
    test::TempDir dir;
    const std::string plate = test::cfx_at_the_budget(dir);
    const std::string output = dir.file("out");
    // The peak belongs to a whole process, so the batch runs in a child of its own, where the
    // memory used by earlier tests does not count. Only a text comes back, the exit status and the
    // messages joined by a space, which is why the checks below look for a leading "0 ".
    test::ChildOutcome outcome = test::run_in_child([&] {
        test::BatchRun run = test::run_batch({"--cycle-length", "30", "--output", output, plate});
        return std::to_string(run.status) + " " + run.err;
    });
    ASSERT_TRUE(outcome.finished) << "the child did not finish";
    EXPECT_TRUE(outcome.result.starts_with("0 ")) << outcome.result;
    EXPECT_TRUE(has(outcome.result, "1 plate, 0 failed")) << outcome.result;
    AnalysisState reopened;
    read_analysis_text(read_file(output + "/cfx_at_the_budget.dntp"), reopened);
    EXPECT_EQ(reopened.double_fitted.size(), 96u);
    // The last well must have kept all its readings, so the low peak was not reached by dropping
    // data.
    EXPECT_EQ(reopened.raw.at("H12").size(), 40'815u);
    // Measured (release): 257 MiB; 940 while the analysis file was built as a value tree and
    // then as one text, and the report's curves were copied twice to be drawn.
    EXPECT_LT(outcome.peak_mib, 300);
    // Puts the measured peak into the test's recorded results, where it can be followed even while
    // it stays below the limit.
    RecordProperty("peak", std::to_string(outcome.peak_mib) + " MiB");
}

}  // namespace
}  // namespace tavrell
