// The desktop program's command line: files given open once the main window appears, as a
// drop opens them; --help and --version answer without a window.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/analysis_file.hpp"
#include "tests/common/test_support.hpp"
#include "tests/engine/load_calibration_plate.hpp"
#include "tests/ui/example_analysis_file.hpp"
#include "tests/ui/test_shell_fixture.hpp"
#include "ui/command_line.hpp"
#include "ui/shell.hpp"

namespace tavrell {
namespace {

TEST(CommandLine, ReadsFilesAndOptions) {
    using Files = std::vector<std::string>;
    // Each row lists the arguments, the two flags, then files and unknown options. After "--"
    // everything is a file, so "--help" there leaves help false. A lone "-" is a file too, and an
    // unknown option does not swallow the argument after it: "x.calib" still counts as a file.
    const struct {
        std::vector<std::string> args;
        bool help, version;
        Files files, unknown;
    } cases[] = {
        {{}, false, false, {}, {}},
        {{"a.dntp", "b.xlsx"}, false, false, {"a.dntp", "b.xlsx"}, {}},
        {{"--help"}, true, false, {}, {}},
        {{"-h"}, true, false, {}, {}},
        {{"--version", "a.dntp"}, false, true, {"a.dntp"}, {}},
        {{"--", "-odd.dntp", "--help"}, false, false, {"-odd.dntp", "--help"}, {}},
        {{"-", "--open", "x.calib"}, false, false, {"-", "x.calib"}, {"--open"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = parse_command_line(c.args);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
        EXPECT_EQ(line.files, c.files);
        EXPECT_EQ(line.unknown, c.unknown);
    }
}

// The real program, with no display to be had: the answers need none.
TEST(CommandLine, ProgramAnswersHelpAndVersionWithoutADisplay) {
    // Keeps the rest of the environment but removes what would lead Qt to a display or a chosen
    // platform. A program that set up its windows before answering would fail here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    QProcess program;
    program.setProcessEnvironment(environment);
    // One QProcess serves both runs in turn, so exitCode() refers to the latest one and must be
    // read before the next start. The check is an EXPECT because an ASSERT cannot be used in a
    // lambda that returns a value.
    const auto run = [&](const QStringList& args) {
        program.start(TAVRELL_DESKTOP_PROGRAM, args);
        EXPECT_TRUE(program.waitForFinished(30000));
        return program.readAllStandardOutput().toStdString();
    };
    // The whole output is compared, so any extra line on standard output fails the test.
    EXPECT_EQ(run({"--version"}), std::string("tavrell ") + TAVRELL_PROJECT_VERSION + "\n");
    EXPECT_EQ(program.exitCode(), 0);
    const std::string help = run({"--help"});
    EXPECT_EQ(program.exitCode(), 0);
    for (const char* option : {"Usage: tavrell [OPTION]... [FILE]...", "--version", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(CommandLine, ProgramRefusesAnUnknownOption) {
    // The offscreen platform lets Qt start on a machine without a display, so the exit code below
    // cannot stem from a missing one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(TAVRELL_DESKTOP_PROGRAM, {"--open", "plate.dntp"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().contains("tavrell: unknown option --open"));
}

class CommandLineFiles : public test::ShellFixture {
  protected:
    test::TempDir dir;

    std::string analysis_file() { return test::write_example_analysis(dir); }

    // As main() does with the files left after the options, then the start window's button.
    void start_with(const std::vector<std::string>& args) {
        // The files are handed over before the agreement, because opening waits for the main
        // window that the agreement brings up. No event loop runs in the test, so posted events
        // are delivered by hand after each step.
        open_when_shown(*app, parse_command_line(args).files);
        QCoreApplication::sendPostedEvents();
        agreement(*app);
        QCoreApplication::sendPostedEvents();
    }
};

TEST_F(CommandLineFiles, AnalysisFileOpensOnceTheMainWindowAppears) {
    const std::string path = analysis_file();
    open_when_shown(*app, {path});
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(app->program.raw.empty());  // nothing before the licence terms are agreed to
    agreement(*app);
    QCoreApplication::sendPostedEvents();
    // The yardstick is a program that loaded the plate directly, without file or window; comparing
    // both as analysis text covers the analysis in one check.
    FitterProgram expected;
    calibration_plate::load(expected);
    EXPECT_EQ(analysis_text(app->program), analysis_text(expected));
    // "[*]" is Qt's placeholder for the unsaved-changes marker; windowTitle() returns it
    // unreplaced.
    EXPECT_EQ(app->program_window->windowTitle().toStdString(), "plate.dntp[*] - Tavrell");
    EXPECT_TRUE(dialogs.messages.empty());

    // Showing the window again opens nothing again.
    app->program.clear_everything();
    // The program was emptied first, so a second opening on this new show event would be seen as
    // raw data coming back.
    app->program_window->hide();
    app->program_window->show();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(app->program.raw.empty());
}

TEST_F(CommandLineFiles, RelativePathsOpenAsAbsoluteOnes) {
    const std::string path = analysis_file();
    const std::filesystem::path before = std::filesystem::current_path();
    // The folder is current only while the relative name is handed over. The file opens later,
    // after the switch back, so the name must have been made absolute at the handover.
    std::filesystem::current_path(dir.path());
    open_when_shown(*app, {"plate.dntp"});
    std::filesystem::current_path(before);  // as if the program had changed folder since
    agreement(*app);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(app->program.raw.empty());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(CommandLineFiles, AFileThatCannotBeOpenedIsRefusedAndChangesNothing) {
    const std::string notes = dir.file("notes.txt");
    // Plain text under an ending the program does not open: one error is expected, no data, and a
    // main window that stays up.
    test::write_file(notes, "Plate of Monday");
    start_with({notes});
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_NE(dialogs.messages[0].text.find("notes.txt is none of the files"), std::string::npos);
    EXPECT_TRUE(app->program.raw.empty());
    EXPECT_TRUE(app->program_window->isVisible());
}

TEST_F(CommandLineFiles, NoFilesStartsAsBefore) {
    // With no arguments the list of files is empty, so the agreement must lead to an untitled,
    // empty main window without any message.
    start_with({});
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(app->program.raw.empty());
    EXPECT_EQ(app->program_window->windowTitle().toStdString(), "Tavrell[*]");
}

}  // namespace
}  // namespace tavrell
