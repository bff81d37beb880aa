// How the batch shows its progress: one line per plate on a pipe or file, as scripts read it;
// on a terminal one progress line, rewritten as plates finish, with failed plates in full.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/batch/batch_support.hpp"
#include "tests/common/test_support.hpp"

namespace tavrell {
namespace {

// Runs the batch program with its standard error on a terminal of its own; returns what the
// terminal showed.
std::string run_on_terminal(const std::vector<std::string>& args) {
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        // Standard output to nowhere, so that only the standard error is on the terminal.
        freopen("/dev/null", "w", stdout);
        std::vector<char*> argv{const_cast<char*>(TAVRELL_BATCH_PROGRAM)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(TAVRELL_BATCH_PROGRAM, argv.data());
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(n));
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    return shown;
}

std::string run_on_pipe(const std::vector<std::string>& args) {
    QProcess program;
    QStringList list;
    for (const std::string& arg : args)
        list << QString::fromStdString(arg);
    program.start(TAVRELL_BATCH_PROGRAM, list);
    EXPECT_TRUE(program.waitForFinished(60000));
    return program.readAllStandardError().toStdString();
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(BatchProgress, OneLineOnATerminalAndOneLinePerPlateOtherwise) {
    test::TempDir dir;
    const std::string broken = dir.file("broken.xlsx");
    test::write_file(broken, "not a workbook");
    const std::vector<std::string> args = {"--cycle-length",
                                           "30",
                                           "--output",
                                           dir.file("out"),
                                           test::example("cfx_plate.xlsx"),
                                           broken,
                                           test::example("ariamx_plate.xlsx")};

    const std::string piped = run_on_pipe(args);
    EXPECT_TRUE(has(piped, "[1/3] cfx_plate (cfx): 96 wells fitted; wrote ")) << piped;
    EXPECT_TRUE(has(piped, "\n[2/3] broken: not analysed: ")) << piped;
    EXPECT_TRUE(has(piped, "\n[3/3] ariamx_plate (ariamx): 96 wells fitted")) << piped;
    EXPECT_FALSE(has(piped, "\r")) << piped;
    EXPECT_FALSE(has(piped, "plates/s")) << piped;

    const std::string shown = run_on_terminal(args);
    // The failed plate in full; the plates that went well only in the progress line.
    EXPECT_TRUE(has(shown, "[2/3] broken: not analysed: ")) << shown;
    EXPECT_FALSE(has(shown, "96 wells fitted")) << shown;
    for (const char* count : {"[1/3] ", "[2/3] 1 failed, ", "[3/3] 1 failed, "})
        EXPECT_TRUE(has(shown, std::string("\r\x1b[K") + count)) << count << "\n" << shown;
    const std::regex first(R"(\[1/3\] [0-9.]+ plates/s, about [0-9. mins]+ left)");
    const std::regex last(R"(\[3/3\] 1 failed, [0-9.]+ plates/s, done in [0-9. mins]+\r?\n)");
    EXPECT_TRUE(std::regex_search(shown, first)) << shown;
    EXPECT_TRUE(std::regex_search(shown, last)) << shown;
    EXPECT_TRUE(has(shown, "tavrell-batch: 3 plates, 1 failed; summary in ")) << shown;

    // A plate whose calibration warns keeps its line, warning and all.
    test::write_file(dir.file("two.calib"), "{\"A1\": 2, \"B1\": 4}");
    const std::string warned =
        run_on_terminal({"--cycle-length", "30", "--calibration", dir.file("two.calib"), "--output",
                         dir.file("warned"), test::example("cfx_plate.xlsx")});
    EXPECT_TRUE(has(warned, "[1/1] cfx_plate (cfx): 96 wells fitted, amounts calculated"))
        << warned;
    EXPECT_TRUE(has(warned, "warning: The calibration line rests on only 2")) << warned;
}

}  // namespace
}  // namespace tavrell
