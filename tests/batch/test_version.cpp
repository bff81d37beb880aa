// tavrell-batch --version.
#include <QProcess>
#include <string>

#include <gtest/gtest.h>

#include "tests/batch/batch_support.hpp"
#include "tests/common/test_support.hpp"

namespace tavrell {
namespace {

// Runs the built program as a separate process. The wait of at most 30 seconds also fails if the
// program could not start, so the exit code and output are read only after a real run.
TEST(BatchVersion, ProgramSaysItsNameAndVersion) {
    QProcess program;
    program.start(TAVRELL_BATCH_PROGRAM, {"--version"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), batch::kExitSuccess);
    EXPECT_EQ(program.readAllStandardOutput().toStdString(),
              std::string("tavrell-batch ") + TAVRELL_PROJECT_VERSION + "\n");
}

}  // namespace
}  // namespace tavrell
