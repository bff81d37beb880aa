/*
 * Checks how the batch turns its command line into options or refuses it. Help and wrong usage run
 * through test::run_batch, which gives the exit status and both output streams. Accepted command
 * lines mostly go straight to parse_arguments, whose Options are compared field by field; a
 * refusal there arrives as a UsageError. One test adds a layout of its own and follows it from the
 * option's value through the help text and detection to a fitted plate.
 */
#include <gtest/gtest.h>

#include "tests/batch/batch_support.hpp"
#include "tests/common/fake_layout.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/timing_cases.hpp"

namespace tavrell {
namespace {

using batch::Layout;
using batch::parse_arguments;

// The arguments before the flag name no export, which alone is wrong usage ("No export given"), so
// this also shows that a request for help wins over that error.
TEST(BatchOptions, HelpGoesToStandardOutputWithStatusZero) {
    for (const char* flag : {"--help", "-h"}) {
        test::BatchRun run = test::run_batch({"--cycle-length", "30", flag});
        EXPECT_EQ(run.status, batch::kExitSuccess);
        EXPECT_EQ(run.out, batch::help_text());
        EXPECT_EQ(run.err, "");
    }
}

TEST(BatchOptions, WrongUsageGivesStatusTwoAndTheHelpText) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is only a part of the expected error, enough to tell which check refused the
    // arguments. The last four cases are about clashing files: one/plate.xlsx and two/plate.xlsx
    // share the name plate, x.xlsx would write the x-report.xlsx that is itself an export, and
    // a.xlsx with the default folder "." writes the same ./a.dntp that --summary names. The long
    // count of nines does not fit a signed 64-bit integer, so it must be refused rather than wrap
    // round to a usable number.
    const std::vector<Case> cases = {
        {{}, "No export given"},
        {{"--cycle-length", "30"}, "No export given"},
        {{"--bogus", "a.xlsx"}, "Unknown option --bogus"},
        {{"a.xlsx"}, "No timing for a.xlsx"},
        {{"--cycle-length", "2.5", "a.xlsx"}, "--cycle-length needs a whole number"},
        {{"--cycle-length", " 30", "a.xlsx"}, "--cycle-length needs a whole number"},
        {{"--cycle-length", "0", "a.xlsx"}, "--cycle-length needs a cycle length from 1 to"},
        {{"--cycle-length", "1000001", "a.xlsx"}, "--cycle-length needs a cycle length from 1"},
        {{"--plate", "a.xlsx:00"}, "--plate needs a cycle length from 1 to 1000000 seconds"},
        {{"--segments", "0x30,60x30", "a.xlsx"}, "--segments needs intervals from 1 to"},
        {{"--segments", "30x99999999999999999999", "a.xlsx"}, "--segments needs intervals"},
        {{"--cycle-length", "30", "--cycle-length", "60", "a.xlsx"}, "use --plate"},
        {{"a.xlsx", "--cycle-length"}, "--cycle-length needs a value"},
        {{"--output", "--cycle-length", "30", "a.xlsx"}, "--output needs a value"},
        {{"--segments", "30x", "a.xlsx"}, "--segments needs INTERVALxCOUNT"},
        {{"--segments", "30,60x40", "a.xlsx"}, "--segments needs INTERVALxCOUNT"},
        {{"--segments", "30x2.5", "a.xlsx"}, "--segments needs INTERVALxCOUNT"},
        {{"--layout", "excel", "--cycle-length", "30", "a.xlsx"}, "--layout is cfx, ariamx"},
        {{"--layout", "cfx", "--segments", "30x60", "a.xlsx"}, "--segments is for QuantStudio"},
        {{"--layout", "quantstudio", "--plate", "a.xlsx:30"}, "not --plate"},
        {{"--jobs", "0", "--cycle-length", "30", "a.xlsx"}, "--jobs needs a whole number"},
        {{"--jobs=two", "--cycle-length", "30", "a.xlsx"}, "--jobs needs a whole number"},
        {{"--plate", "a.xlsx"}, "--plate needs FILE:SECONDS"},
        {{"--plate", "a.xlsx:30,b.xlsx:"}, "--plate needs a whole number"},
        {{"--cycle-length", "30", "one/plate.xlsx", "two/plate.xlsx"},
         "Two plates would write the same output files: plate"},
        {{"--cycle-length", "30", "--output", "d", "d/x-report.xlsx", "d/x.xlsx"},
         "An output would replace the export d/x-report.xlsx"},
        {{"--cycle-length", "30", "--summary", "a.xlsx", "a.xlsx"},
         "An output would replace the export a.xlsx"},
        {{"--cycle-length", "30", "--summary", "./a.dntp", "a.xlsx"},
         "Two outputs would be written to ./a.dntp"},
    };
    for (const Case& c : cases) {
        test::BatchRun run = test::run_batch(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run.status, batch::kExitWrongUsage);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The whole help text follows the error on standard error; standard output stays empty, so
        // a script reading it never takes an error for output.
        EXPECT_NE(run.err.find(batch::help_text()), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
}

TEST(BatchOptions, ReadsTimingsLayoutsAndPlates) {
    // Mixes the accepted spellings: a value after "=" or as the next argument, "x" or "X" between
    // interval and count, and "--" after which "--odd name.xls" is an export although it starts
    // like an option. Plates keep the order of the command line, whether given bare or with
    // --plate.
    batch::Options o = parse_arguments(
        {"--segments=30x20,60X40", "--layout", "ariamx", "--jobs", "3", "--output", "out",
         "--calibration", "plate.calib", "first.xlsx", "--plate", "dir/a.b.xlsx:30,c.xlsx:60",
         "--summary", "all.csv", "--cycle-length=10", "--", "--odd name.xls"});
    EXPECT_EQ(o.segments, (std::vector<std::vector<std::string>>{{"30", "20"}, {"60", "40"}}));
    EXPECT_EQ(o.layout, find_layout("ariamx"));
    EXPECT_EQ(o.jobs, 3u);
    EXPECT_EQ(o.output, "out");
    EXPECT_EQ(o.summary, "all.csv");
    EXPECT_EQ(o.calibration, "plate.calib");
    EXPECT_EQ(o.cycle_length, "10");
    ASSERT_EQ(o.plates.size(), 3u);
    EXPECT_EQ(o.plates[0].name, "first");
    // An empty cycle length means that the file has none of its own; the common one, "10" here,
    // stays in o.cycle_length and is not copied into the plates.
    EXPECT_EQ(o.plates[0].files[0].cycle_length, "");
    // Two files in one --plate make one plate, named after the first file without its folder and
    // last extension: dir/a.b.xlsx gives "a.b".
    EXPECT_EQ(o.plates[1].name, "a.b");
    ASSERT_EQ(o.plates[1].files.size(), 2u);
    EXPECT_EQ(o.plates[1].files[0].path, "dir/a.b.xlsx");
    EXPECT_EQ(o.plates[1].files[0].cycle_length, "30");
    EXPECT_EQ(o.plates[1].files[1].path, "c.xlsx");
    EXPECT_EQ(o.plates[1].files[1].cycle_length, "60");
    EXPECT_EQ(o.plates[2].name, "--odd name");

    // One segment may be the interval alone, as the segment window's first row.
    EXPECT_EQ(parse_arguments({"--segments", "30", "q.xlsx"}).segments,
              (std::vector<std::vector<std::string>>{{"30"}}));
    EXPECT_EQ(parse_arguments({"--cycle-length", "30", "q.xlsx"}).output, ".");
}

// A layout added to the table is a value of --layout, told from its workbook and named in the
// help text; its plate is read by its own reader.
TEST(BatchOptions, AnAddedLayoutIsGivenToldAndRead) {
    // Must stay in scope for the whole test: the expectations below compare the address of its
    // layout with what parsing and detection return.
    const AddedLayout fake(test::fake_layout());
    EXPECT_EQ(parse_arguments({"--layout", "fake", "--cycle-length", "30", "a.xlsx"}).layout,
              &fake.layout());
    EXPECT_NE(batch::help_text().find("fake, quantstudio (QuantStudio/StepOne) or eds"),
              std::string::npos);

    test::TempDir dir;
    const std::string path = dir.file("run.xlsx");
    test::write_fake_export(path);
    EXPECT_EQ(batch::detect_layout(path), &fake.layout());
    // No --layout here, so the "(fake)" in the progress line can come only from detection.
    test::BatchRun run = test::run_batch({"--cycle-length", "30", "--output", dir.path(), path});
    EXPECT_NE(run.err.find("run (fake): 2 wells fitted"), std::string::npos) << run.err;
}

// The batch takes exactly the timings that the pop-ups take (the pop-ups' side is in the widget
// tests, on the same table).
TEST(BatchOptions, TimingsAreTakenAsThePopupsTakeThem) {
    // Only a UsageError counts as a refusal; another exception leaves the lambda and fails the
    // test instead of passing for an unusable timing.
    const auto usable = [](const std::vector<std::string>& args) {
        try {
            parse_arguments(args);
            return true;
        } catch (const batch::UsageError&) {
            return false;
        }
    };
    for (const test::CycleLengthCase& c : test::kCycleLengthCases)
        EXPECT_EQ(usable({"--cycle-length", c.text, "a.xlsx"}), c.usable) << "'" << c.text << "'";
    for (const test::SegmentsCase& c : test::kSegmentsCases) {
        const std::string option = test::segments_option(test::completed(c.rows, 60));
        EXPECT_EQ(usable({"--segments", option, "a.xlsx"}), c.usable) << "'" << option << "'";
    }
}

}  // namespace
}  // namespace tavrell
