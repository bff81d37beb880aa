// The batch among hostile files and folders: inputs that are no regular files, outputs that
// would replace an input or leave the output folder, and runs killed part-way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <filesystem>
#include <random>

#include "engine/workbook.hpp"
#include "storage/analysis_file.hpp"
#include "tests/batch/batch_support.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

namespace tavrell {
namespace {

namespace fs = std::filesystem;
using test::example;
using test::read_file;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Here `more` comes last, so it holds the plates too; unlike example_run() this adds no plates of
// its own.
std::vector<std::string> run_of(const std::string& output, std::vector<std::string> more) {
    std::vector<std::string> args = {"--cycle-length", "30", "--output", output};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(BatchHostilePaths, FifosAsExportOrCalibrationAreRefusedWithoutWaiting) {
    test::TempDir dir;
    const std::string fifo = dir.file("plate.xlsx");
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so a batch that simply opened it would hang and not fail.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    test::BatchRun run = test::run_batch(run_of(dir.file("out"), {fifo}));
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    EXPECT_TRUE(
        has(run.err, "[1/1] plate: not analysed: " + fifo + ": " + fifo + " is not a regular file"))
        << run.err;

    // The same FIFO as calibration layout stops the run with a message about the setup file,
    // without the "[1/1]" of a plate.
    run = test::run_batch(
        run_of(dir.file("out"), {"--calibration", fifo, example("cfx_plate.xlsx")}));
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    EXPECT_TRUE(has(run.err, "The calibration setup file " + fifo + " cannot be used: " + fifo +
                                 " is not a regular file"))
        << run.err;
}

TEST(BatchHostilePaths, OutputsThatWouldReplaceAnInputOrNoFileAreRefusedBeforeAnyPlate) {
    test::TempDir dir;
    const std::string calib = dir.file("layout.calib");
    test::write_file(calib, "{\"A1\": 10.0}");
    fs::create_directory(dir.file("sub"));
    // A hard link is the same file under an unrelated name, so comparing paths, even normalised
    // ones, would not find it. The "sub/.." path in the cases is the other way round: another
    // spelling of the same name.
    fs::create_hard_link(calib, dir.file("hard.calib"));
    const std::string fifo = dir.file("summary.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, dir.file("link.csv"));
    struct Case {
        std::string summary;
        std::string message;
    };
    const Case cases[] = {
        {dir.file("sub/../layout.calib"),
         "An output would replace the calibration setup file " + dir.file("sub/../layout.calib")},
        {dir.file("hard.calib"),
         "An output would replace the calibration setup file " + dir.file("hard.calib")},
        {fifo,
         "--summary " + fifo + " is not a regular file; give a file, or - for standard output"},
        {dir.file("link.csv"), "--summary " + dir.file("link.csv") + " is not a regular file"},
    };
    for (const Case& c : cases) {
        test::BatchRun run =
            test::run_batch(run_of(dir.file("out"), {"--calibration", calib, "--summary", c.summary,
                                                     example("cfx_plate.xlsx")}));
        // These are refused as wrong usage, unlike a failing plate, since the arguments themselves
        // are in conflict.
        EXPECT_EQ(run.status, batch::kExitWrongUsage) << c.summary;
        EXPECT_TRUE(has(run.err, c.message)) << run.err;
    }
    // The layout still has its content, the FIFO is still a FIFO, and no output folder exists: the
    // refusal came before anything was written.
    EXPECT_EQ(read_file(calib), "{\"A1\": 10.0}");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(dir.file("out")));
}

TEST(BatchHostilePaths, ALinkPlantedInTheOutputFolderIsNotFollowed) {
    test::TempDir dir;
    const std::string out = dir.file("out"), victim = dir.file("victim.txt");
    fs::create_directory(out);
    test::write_file(victim, "keep me");
    // The link has the name of the plate's analysis file, so writing through it would overwrite
    // victim.txt outside the output folder.
    fs::create_symlink(victim, out + "/cfx_plate.dntp");

    test::BatchRun run = test::run_batch(run_of(out, {example("cfx_plate.xlsx")}));
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    EXPECT_TRUE(has(run.err, out + "/cfx_plate.dntp not written: it is a symbolic link"))
        << run.err;
    EXPECT_EQ(read_file(victim), "keep me");
    // The link is neither followed nor replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(out + "/cfx_plate.dntp"));
    EXPECT_TRUE(fs::exists(out + "/cfx_plate-report.xlsx"));  // the plate's other output
}

TEST(BatchHostilePaths, TheSummaryGoesToStandardOutputWithADash) {
    test::TempDir dir;
    test::BatchRun to_file = test::run_batch(run_of(dir.file("a"), {example("cfx_plate.xlsx")}));
    test::BatchRun to_out =
        test::run_batch(run_of(dir.file("b"), {"--summary", "-", example("cfx_plate.xlsx")}));
    EXPECT_EQ(to_out.status, batch::kExitSuccess) << to_out.err;
    // Standard output has to carry the summary and nothing else, with the same bytes as the file;
    // the messages go to the error stream.
    EXPECT_EQ(to_out.out, read_file(dir.file("a/summary.csv")));
    EXPECT_TRUE(has(to_out.err, "1 plate, 0 failed; summary on standard output"));
    EXPECT_FALSE(fs::exists(dir.file("b/summary.csv")));
    // A dash taken for a file name would have left a file "-" in the working directory.
    EXPECT_FALSE(fs::exists("-"));
}

TEST(BatchHostilePaths, TextFromAFileIsQuotedShortAndNeverAsAFormula) {
    test::TempDir dir;
    // A CFX export named like a formula whose reading of A1 is a text of 10 MB.
    const std::string plate = dir.file("=big.xlsx");
    // 10 << 20 is 10,485,760 characters, all in the cell where the reading of A1 should be a
    // number.
    const std::string cell = std::string(10u << 20, 'y');
    test::write_zip(plate,
                    test::minimal_parts(test::sheet_xml(
                        R"(<row r="1"><c r="B1" t="inlineStr"><is><t>Cycle</t></is></c>)"
                        R"(<c r="C1" t="inlineStr"><is><t>A1</t></is></c></row>)"
                        R"(<row r="2"><c r="B2"><v>1</v></c><c r="C2" t="inlineStr"><is><t>)" +
                        cell + "</t></is></c></row>")));
    test::BatchRun run = test::run_batch(run_of(dir.file("out"), {plate}));
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    // The message quotes the first 80 characters and then "...", so the size limits below hold
    // however long the cell is.
    EXPECT_TRUE(has(run.err, "The reading of well A1 in row 2 is not a number: '" +
                                 std::string(80, 'y') + "...'"))
        << run.err.substr(0, 1000);
    EXPECT_LT(run.err.size(), 1000u);
    const std::string summary = read_file(dir.file("out/summary.csv"));
    EXPECT_LT(summary.size(), 1000u);
    auto rows = test::parse_csv(summary);
    ASSERT_EQ(rows.size(), 2u);
    // A spreadsheet takes a field starting with "=" for a formula; the apostrophe in front makes
    // it text.
    EXPECT_EQ(rows[1][0], "'=big");  // the plate's name, kept as text
}

// What a file under a final name must be: whole.
void expect_whole(const fs::path& file) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    if (name.ends_with(".dntp")) {
        FitterProgram p;
        EXPECT_NO_THROW(read_analysis_text(read_file(file.string()), p.state()));
        // A file cut short might still be readable in part, so the number of fitted wells is
        // checked as well.
        EXPECT_EQ(p.double_fitted.size(), 96u);
    } else if (name.ends_with("-report.xlsx")) {
        EXPECT_EQ(Workbook::open(file.string()).sheet_count(), 3u);
    } else {
        // Any other name fails here, so a stray file in the folder is noticed.
        EXPECT_EQ(name, "summary.csv");
        // The header and 96 wells of six plates make 577 rows. A summary under its final name
        // therefore has to cover all plates, also after a killed run.
        EXPECT_EQ(test::parse_csv(read_file(file.string())).size(), 1 + 96 * 6u);
    }
}

// Runs the batch program over the plates; kills it after `kill_after_ms` unless negative.
void run_program(const QStringList& args, int kill_after_ms) {
    QProcess program;
    program.start(TAVRELL_BATCH_PROGRAM, args);
    ASSERT_TRUE(program.waitForStarted());
    // A negative delay goes straight into the branch without waiting. Otherwise true means that
    // the program ended by itself before the delay was over, and nothing is killed.
    if (kill_after_ms < 0 || program.waitForFinished(kill_after_ms)) {
        // The state is asked first because waitForFinished() returns false for a process that has
        // already ended.
        ASSERT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(300000));
        return;
    }
    program.kill();  // SIGKILL: no handler runs, nothing is cleaned up
    // Waits until the process is gone, so that the folder no longer changes while the caller looks
    // through it.
    ASSERT_TRUE(program.waitForFinished(60000));
}

TEST(BatchHostilePaths, KilledRunsLeaveNoPartialFileAndTheNextRunRemovesTheirTemporaries) {
    test::TempDir dir;
    const std::string out = dir.file("out");
    QStringList args = {"--cycle-length",           "30", "--jobs", "2", "--output",
                        QString::fromStdString(out)};
    // Copies under six names, because the outputs are named after the export and would otherwise
    // collide.
    for (int i = 0; i < 6; ++i) {
        std::string plate = dir.file("plate" + std::to_string(i) + ".xlsx");
        fs::copy_file(example("cfx_plate.xlsx"), plate);
        args << QString::fromStdString(plate);
    }
    // A fixed seed gives the same series of delays from run to run; how far the program gets in
    // that time still varies.
    std::mt19937 random(17);
    for (int round = 0; round < 6; ++round) {
        run_program(args, std::uniform_int_distribution<int>(0, 1500)(random));
        // The program may be killed before it has made the output folder, and then there is
        // nothing to check.
        if (!fs::exists(out))
            continue;
        // Names starting with a dot are temporaries, which a killed run may leave. All others are
        // final names and must be whole.
        for (const auto& entry : fs::directory_iterator(out))
            if (!entry.path().filename().string().starts_with("."))
                expect_whole(entry.path());
    }
    run_program(args, -1);
    std::vector<std::string> names;
    // After the complete run dotted names are no longer passed over, so a temporary left by an
    // earlier round raises the count.
    for (const auto& entry : fs::directory_iterator(out)) {
        names.push_back(entry.path().filename().string());
        expect_whole(entry.path());
    }
    // Two files for each of six plates and the summary: 6 * 2 + 1 = 13.
    EXPECT_EQ(names.size(), 13u) << "temporaries left behind?";
}

}  // namespace
}  // namespace tavrell
