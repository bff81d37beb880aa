// Unsaved work and the status bar, on the real widgets: the question before Reset, an import,
// opening an analysis file and closing the window, with each answer; the title's modified
// mark; the status line after fitting, saving, exporting and calculating.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "storage/analysis_file.hpp"
#include "tests/common/test_support.hpp"
#include "tests/engine/load_calibration_plate.hpp"
#include "tests/ui/test_import_fixture.hpp"
#include "ui/file_menu.hpp"

namespace tavrell {
namespace {

using Answer = Dialogs::UnsavedAnswer;

std::string example(const std::string& name) {
    return test::fixture("../../examples/" + name);
}

class UnsavedWork : public test::ImportFixture {
  public:  // for the table of triggers
    using ShellFixture::app;
    using ShellFixture::dialogs;
    using ShellFixture::menu_entry;

  protected:
    // GoogleTest builds a new fixture object for each test, so files saved here by one test are
    // not met by another.
    test::TempDir dir;

    // Unsaved work: an analysis changed through the menu.
    void change_analysis() {
        // The plate is loaded straight into the program, past the widgets; the Calculate entry
        // then runs as a user's step, after which the window must be marked as modified. Messages
        // from that calculation are dropped, so that a test sees only those of its own steps.
        calibration_plate::load(app->program);
        menu_entry("Calculate", "Calculate")->trigger();
        dialogs.messages.clear();
        ASSERT_TRUE(app->program_window->isWindowModified());
    }

    // The passing message, replaced by the next step that reports something. The summary below is
    // a label of its own, so it stays readable when this text changes.
    std::string status() const { return app->statusbar->currentMessage().toStdString(); }
    QString summary() const {
        return app->statusbar->findChild<QLabel*>("analysis_summary")->text();
    }
};

struct Trigger {
    const char* name;
    std::function<void(UnsavedWork&)> run;
    // Whether the trigger went on after the question.
    std::function<bool(UnsavedWork&)> went_on;
};

// Looks through all filters recorded so far, so the caller has to clear the list before the
// trigger whose dialog it wants to detect.
bool asked_for(const test::ScriptedDialogs& dialogs, const std::string& filter) {
    return std::find(dialogs.filters.begin(), dialogs.filters.end(), filter) !=
           dialogs.filters.end();
}

// Each entry proves in its own way that it went on: Reset has emptied the calibration, import and
// open have reached their file dialog, close has hidden the window. Reaching the dialog is enough;
// no file has to be opened.
const Trigger kTriggers[] = {
    {"Reset", [](UnsavedWork& t) { t.menu_entry("File", "Reset everything")->trigger(); },
     [](UnsavedWork& t) { return t.app->program.calib_all.empty(); }},
    {"import",
     [](UnsavedWork& t) { t.menu_entry("File", "Open exported QuantStudio/StepOne")->trigger(); },
     [](UnsavedWork& t) { return asked_for(t.dialogs, ""); }},
    {"open", [](UnsavedWork& t) { t.menu_entry("File", "Open dntp file")->trigger(); },
     [](UnsavedWork& t) { return asked_for(t.dialogs, "dNTP files (*.dntp)"); }},
    {"close", [](UnsavedWork& t) { t.app->program_window->close(); },
     [](UnsavedWork& t) { return t.app->program_window->isHidden(); }},
};

TEST_F(UnsavedWork, EachTriggerAsksAndFollowsTheAnswer) {
    // Save stands here twice because the answer alone does not decide the outcome: with a path
    // chosen the trigger goes on, while a cancelled save dialog must stop it like Cancel, or the
    // work would be lost.
    const struct {
        Answer answer;
        bool save_chosen;
        bool goes_on;
    } answers[] = {
        {Answer::Discard, false, true},
        {Answer::Cancel, false, false},
        {Answer::Save, true, true},
        {Answer::Save, false, false},  // the save dialog cancelled
    };
    for (const Trigger& trigger : kTriggers) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(trigger.name) + " answer " +
                         std::to_string(static_cast<int>(a.answer)) +
                         (a.save_chosen ? " saved" : ""));
            // A close that went on leaves the main window hidden, so each of the 16 cases (4
            // triggers, 4 answers) passes through the agreement again.
            agreement(*app);
            change_analysis();
            // Taken before the trigger runs, as a Reset that goes on empties the analysis. It
            // serves both checks below: what the saved file holds and what a stopped trigger left
            // untouched.
            const std::string changed = analysis_text(app->program);
            const std::string saved = dir.file(std::string(trigger.name) + ".dntp");
            // The four answers of a trigger share one file name. The third writes the file and the
            // fourth expects none, so a leftover would fail it. Removing a file that does not
            // exist is no error.
            std::filesystem::remove(saved);
            dialogs.questions.clear();
            // Without this, the filter recorded when "open" went on after Discard would still be
            // found in the Cancel case and look like going on.
            dialogs.filters.clear();
            dialogs.answers = {a.answer};
            dialogs.paths.clear();
            if (a.save_chosen)
                dialogs.paths.push_back(saved);
            trigger.run(*this);
            // Counted before the Reset that ends the case: after Cancel the analysis is still
            // changed, and that Reset may ask again.
            EXPECT_EQ(dialogs.questions.size(), 1u);
            // Has to be read before the closing Reset too, since that empties calib_all, the very
            // sign by which the Reset trigger is judged.
            EXPECT_EQ(trigger.went_on(*this), a.goes_on);
            EXPECT_EQ(std::filesystem::exists(saved), a.save_chosen);
            if (a.save_chosen) {
                EXPECT_EQ(test::read_file(saved), changed);
            }
            if (!a.goes_on) {
                EXPECT_EQ(analysis_text(app->program), changed);
            }
            menu_entry("File", "Reset everything")->trigger();  // Discard, for the next case
        }
    }
}

TEST_F(UnsavedWork, NoQuestionWhileNothingChangedSinceSavedOrOpened) {
    agreement(*app);
    // First round: a program just started, with nothing in it to lose. The second round below
    // follows a save, a Reset and the reopening of the saved file.
    for (const Trigger& trigger : kTriggers) {
        SCOPED_TRACE(trigger.name);
        trigger.run(*this);
        agreement(*app);
    }
    change_analysis();
    dialogs.paths = {dir.file("plate.dntp")};
    menu_entry("File", "Save dntp result")->trigger();
    EXPECT_FALSE(app->program_window->isWindowModified());
    menu_entry("File", "Reset everything")->trigger();
    dialogs.paths = {dir.file("plate.dntp")};
    menu_entry("File", "Open dntp file")->trigger();
    EXPECT_FALSE(app->program_window->isWindowModified());
    for (const Trigger& trigger : kTriggers) {
        SCOPED_TRACE(trigger.name);
        trigger.run(*this);
        agreement(*app);
    }
    // The list is not cleared anywhere in this test, so it also covers the Reset and the opening
    // between the two rounds.
    EXPECT_EQ(dialogs.questions, std::vector<std::string>{});
}

TEST_F(UnsavedWork, TitleNamesTheAnalysisFileAndMarksChanges) {
    agreement(*app);
    // Qt shows the [*] as the modified mark or hides it, but windowTitle() returns it as written.
    // The title therefore reads the same for changed and unchanged work, and isWindowModified() is
    // checked separately.
    EXPECT_EQ(app->program_window->windowTitle(), "Tavrell[*]");
    change_analysis();
    dialogs.paths = {dir.file("plate.dntp")};
    menu_entry("File", "Save dntp result")->trigger();
    EXPECT_EQ(app->program_window->windowTitle(), "plate.dntp[*] - Tavrell");
    EXPECT_FALSE(app->program_window->isWindowModified());
    EXPECT_EQ(status(), "Saved plate.dntp");

    // Makes the analysis differ from the saved one. The edit bypasses the widgets, so the mark is
    // checked only after the Calculate that follows.
    app->program.calib_all.erase("A1");
    menu_entry("Calculate", "Calculate")->trigger();
    EXPECT_TRUE(app->program_window->isWindowModified());
    dialogs.answers = {Answer::Discard};
    menu_entry("File", "Reset everything")->trigger();
    EXPECT_EQ(app->program_window->windowTitle(), "Tavrell[*]");
    EXPECT_FALSE(app->program_window->isWindowModified());
}

// An amount typed on the plate grid changes the analysis like any menu entry.
TEST_F(UnsavedWork, GridEditsMarkTheAnalysisChanged) {
    agreement(*app);
    // Row 0 and column 0 of the grid are headers, with the pencil in their corner at [0][0]; well
    // A1 is therefore at [1][1].
    click(app->button[1][1]);  // A1 becomes a calibration well
    click(app->button[0][0]);  // the pencil: amount boxes
    ASSERT_TRUE(app->textboxes[1][1]->isVisible());
    // Choosing the well and showing the boxes is not yet a change; the amount typed next is.
    EXPECT_FALSE(app->program_window->isWindowModified());
    QTest::keyClicks(app->textboxes[1][1], "2");
    EXPECT_TRUE(app->program_window->isWindowModified());
    dialogs.answers = {Answer::Cancel};
    menu_entry("File", "Reset everything")->trigger();
    EXPECT_EQ(dialogs.questions.size(), 1u);
    // Cancel kept the one amount typed for A1.
    EXPECT_EQ(app->program.calib_all.size(), 1u);
}

TEST_F(UnsavedWork, StatusBarTellsWhatCameOfEachStep) {
    agreement(*app);
    dialogs.paths = {example("cfx_plate.xlsx")};
    menu_entry("File", "Open exported CFX")->trigger();
    // The box has to be filled before the click, which starts the fitting.
    type(imports.scan_freq_box, "30");
    click(imports.no_CFX);
    // The time differs from run to run, so only its form is fixed: two decimals, as in "96 wells
    // fitted in 0.42 s". regex_match needs the whole text to fit, so nothing may follow the "s".
    EXPECT_TRUE(std::regex_match(status(), std::regex("96 wells fitted in [0-9]+\\.[0-9]{2} s")))
        << status();
    EXPECT_EQ(summary(), "96 wells fitted");

    menu_entry("File", "Reset everything")->trigger();
    EXPECT_EQ(summary(), "");
    calibration_plate::load(app->program);
    menu_entry("Calculate", "Calculate")->trigger();
    // The result holds marks in place of amounts for wells that could not be quantified. Its size
    // counts both kinds, so the quantified wells are the difference: 10 entries with 2 marks read
    // as 8 quantified and 2 not.
    std::size_t marked = 0;
    for (const auto& entry : app->program.result)
        marked += entry.second.is_mark() ? 1 : 0;
    // Makes sure the plate really exercises the second half of the message.
    ASSERT_GT(marked, 0u);
    EXPECT_EQ(status(), "Calculated: " + std::to_string(app->program.result.size() - marked) +
                            " wells quantified, " + std::to_string(marked) +
                            " wells could not be quantified");

    dialogs.paths = {dir.file("report.xlsx")};
    menu_entry("File", "Export Results")->trigger();
    EXPECT_EQ(status(), "Report written to report.xlsx");

    // The summary at the right follows every change of the analysis.
    EXPECT_EQ(summary().toStdString(),
              std::to_string(app->program.double_fitted.size()) + " wells fitted; " +
                  std::to_string(app->program.result.size() - marked) + " wells quantified, " +
                  std::to_string(marked) + " wells could not be quantified");

    app->program.calib_all.clear();  // nothing to calibrate with
    menu_entry("Calculate", "Calculate")->trigger();
    // Without calibration wells the step ends in a failure text, not in a count of zero wells.
    EXPECT_EQ(status(), "The calculation failed");
}

}  // namespace
}  // namespace tavrell
