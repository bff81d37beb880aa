/*
 * Starts the built batch program as a separate process, once for a full run with a calibration and
 * once with wrong usage, and checks its exit codes, files and messages.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "tests/batch/batch_support.hpp"
#include "tests/common/test_support.hpp"

namespace tavrell {
namespace {

// The program itself, started as on a lab server without a display.
TEST(BatchProgram, RunsWithoutADisplay) {
    test::TempDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as "offscreen" in the tester's environment would hide
    // a need for a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(TAVRELL_BATCH_PROGRAM,
                  {"--cycle-length", "30", "--calibration",
                   QString::fromStdString(test::example("calibration.calib")), "--output",
                   QString::fromStdString(dir.path()),
                   QString::fromStdString(test::example("cfx_plate.xlsx"))});
    ASSERT_TRUE(program.waitForFinished(60000));
    // A crash is told apart first, as the exit code means nothing after one.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), batch::kExitSuccess) << program.readAllStandardError().data();
    for (const char* file : {"cfx_plate.dntp", "cfx_plate-report.xlsx", "summary.csv"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(file))) << file;

    // The same QProcess can start again once the first run has finished, and it keeps the
    // environment without a display. --layout lacks its value here.
    program.start(TAVRELL_BATCH_PROGRAM, {"--layout"});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), batch::kExitWrongUsage);
    EXPECT_TRUE(program.readAllStandardError().contains("Usage: tavrell-batch"));
}

}  // namespace
}  // namespace tavrell
