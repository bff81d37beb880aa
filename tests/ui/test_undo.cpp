// Edit > Undo and Redo on the real widgets: each kind of step undone back to exactly what the
// user saw before it (the analysis as its .dntp text, every grid cell, the charts, the
// results table, the status bar, the title) and redone; imports and opened files starting
// the history afresh; the unsaved mark following undo back to the saved analysis.
#include <QAbstractItemModel>
#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QUndoStack>
#include <string>
#include <vector>

#include "engine/figure.hpp"
#include "storage/analysis_file.hpp"
#include "storage/calibration_file.hpp"
#include "tests/common/test_support.hpp"
#include "tests/ui/grid_fixture.hpp"
#include "ui/import_dialogs.hpp"
#include "ui/undo_history.hpp"

namespace tavrell {
namespace {

// What the user sees of the analysis.
struct Seen {
    std::string analysis;            // as written to a .dntp file
    std::vector<std::string> cells;  // colour, text, box colour, box text, shown widget
    std::vector<Panel> charts;
    std::vector<std::vector<QString>> results;  // the results table, cell by cell
    QString summary, warnings;                  // the status bar's permanent texts
    QString title;
    bool modified = false;
    bool operator==(const Seen&) const = default;
};

class Undo : public test::GridFixture {
  public:  // for the table of steps
    using GridFixture::app;
    using GridFixture::calculate;
    using GridFixture::calculated_plate;
    using GridFixture::cell;
    using GridFixture::click;
    using GridFixture::dialogs;
    using GridFixture::fill_plate;
    using GridFixture::left_click;
    using GridFixture::mark_calibration;
    using GridFixture::menu_entry;
    using GridFixture::pencil;
    using GridFixture::right_click;
    using GridFixture::well;
    test::TempDir dir;

    // A freshly started program, agreed.
    void restart() {
        app.reset();
        app = build_app(dialogs);
        SetUp();
    }

    QAction* undo_entry() const { return menu_entry("Edit", "Undo"); }
    QAction* redo_entry() const { return menu_entry("Edit", "Redo"); }
    QUndoStack& stack() const { return app->history->stack(); }

    QString status_label(const char* name) const {
        return app->statusbar->findChild<QLabel*>(name)->text();
    }

    Seen seen() const {
        Seen s;
        s.analysis = analysis_text(app->program);
        for (int row = 0; row < app->plate.grid_rows(); ++row)
            for (int column = 0; column < app->plate.grid_columns(); ++column)
                s.cells.push_back(button_colour(*app, row, column) + "|" +
                                  app->button[row][column]->text().toStdString() + "|" +
                                  box_colour(*app, row, column) + "|" +
                                  app->textboxes[row][column]->text().toStdString() + "|" +
                                  (app->textboxes[row][column]->isHidden() ? "button" : "box"));
        s.charts = app->program.fig.panels;
        const QAbstractItemModel* model =
            app->results_window->findChild<QTableView*>("results_view")->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            auto& texts = s.results.emplace_back();
            for (int column = 0; column < model->columnCount(); ++column)
                texts.push_back(model->index(row, column).data().toString());
        }
        s.summary = status_label("analysis_summary");
        s.warnings = status_label("calibration_warnings");
        s.title = app->program_window->windowTitle();
        s.modified = app->program_window->isWindowModified();
        return s;
    }
};

struct Step {
    const char* name;  // as Undo and Redo tell it
    void (*setup)(Undo&);
    void (*run)(Undo&);
};

void calculated(Undo& t) {
    t.calculated_plate();
}

const Step kSteps[] = {
    {"Mark B1", calculated, [](Undo& t) { t.click("B1"); }},
    {"Amount of A1",  // the keys typed into one box, undone together
     [](Undo& t) {
         t.calculated_plate();
         t.pencil();
     },
     [](Undo& t) { QTest::keyClicks(t.app->textboxes[1][1], "25"); }},
    {"Select column 3", calculated, [](Undo& t) { t.left_click(t.cell(0, 3)); }},
    {"Deselect column 1",
     [](Undo& t) {
         t.calculated_plate();
         t.left_click(t.cell(0, 1));
     },
     [](Undo& t) { t.left_click(t.cell(0, 1)); }},
    {"Exclude A4", calculated, [](Undo& t) { t.right_click(t.well("A4")); }},
    {"Take back A4",
     [](Undo& t) {
         t.calculated_plate();
         t.right_click(t.well("A4"));
     },
     [](Undo& t) { t.click("A4"); }},
    {"Calculate",
     [](Undo& t) {
         t.fill_plate();
         t.mark_calibration();
     },
     [](Undo& t) { t.calculate(); }},
    {"Import calibration setup", [](Undo& t) { t.fill_plate(); },
     [](Undo& t) {
         const std::string path = t.dir.file("layout.calib");
         test::write_file(path, calibration_text({{"A1", Number(1.0)}, {"A2", Number(2.0)}}));
         t.dialogs.paths = {path};
         t.menu_entry("Easy calibration", "Import calibration setup")->trigger();
     }},
    {"Reset everything", calculated,
     [](Undo& t) { t.menu_entry("File", "Reset everything")->trigger(); }},
};

TEST_F(Undo, EachStepIsUndoneToWhatWasSeenBeforeAndRedone) {
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        restart();
        step.setup(*this);
        const int index = stack().index();
        const Seen before = seen();
        step.run(*this);
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
        const Seen after = seen();
        ASSERT_NE(after, before);
        EXPECT_EQ(stack().index(), index + 1);  // one step, one command
        EXPECT_EQ(undo_entry()->toolTip().toStdString(), std::string("Undo ") + step.name);

        undo_entry()->trigger();
        EXPECT_EQ(seen(), before);
        EXPECT_EQ(app->statusbar->currentMessage().toStdString(),
                  std::string("Undone: ") + step.name);
        ASSERT_TRUE(redo_entry()->isEnabled());
        redo_entry()->trigger();
        EXPECT_EQ(seen(), after);
        EXPECT_FALSE(redo_entry()->isEnabled());
        undo_entry()->trigger();
        EXPECT_EQ(seen(), before);
    }
}

// The entries are enabled while there is a step to undo or redo, and Ctrl+Z and Ctrl+Shift+Z
// in the main window run them; a new step drops what could have been redone.
TEST_F(Undo, EntriesFollowTheHistoryAndTheirKeysRunThem) {
    fill_plate();
    EXPECT_FALSE(undo_entry()->isEnabled());
    EXPECT_FALSE(redo_entry()->isEnabled());
    click("A1");
    click("A2");
    EXPECT_TRUE(undo_entry()->isEnabled());
    EXPECT_FALSE(redo_entry()->isEnabled());

    app->program_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->program_window));
    QTest::keySequence(app->program_window, QKeySequence("Ctrl+Z"));
    QTest::keySequence(app->program_window, QKeySequence("Ctrl+Z"));
    EXPECT_EQ(colour("A1"), kWhite);
    EXPECT_FALSE(undo_entry()->isEnabled());
    EXPECT_TRUE(redo_entry()->isEnabled());
    QTest::keySequence(app->program_window, QKeySequence("Ctrl+Shift+Z"));
    EXPECT_EQ(colour("A1"), kOrange);
    EXPECT_EQ(colour("A2"), kWhite);

    click("A3");  // a new step: A2's mark can no longer be redone
    EXPECT_FALSE(redo_entry()->isEnabled());
    undo_entry()->trigger();
    undo_entry()->trigger();
    EXPECT_EQ(colour("A1"), kWhite);
    EXPECT_EQ(colour("A2"), kWhite);
    EXPECT_EQ(colour("A3"), kWhite);
    EXPECT_FALSE(undo_entry()->isEnabled());
}

std::string example(const std::string& name) {
    return test::fixture("../../examples/" + name);
}

// An import, once its pop-up is answered, and an opened analysis file cannot be undone, nor
// what came before them; an import abandoned in its pop-up leaves the history as it was.
TEST_F(Undo, ImportsAndOpenedFilesStartTheHistoryAfresh) {
    calculated_plate();
    right_click(well("A4"));
    const int steps = stack().count();
    ASSERT_GT(steps, 0);
    dialogs.paths = {example("quantstudio_plate.xlsx")};
    menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
    ASSERT_TRUE(app->imports->window_QS->isVisible());
    app->imports->window_QS->close();  // abandoned
    EXPECT_EQ(stack().count(), steps);
    undo_entry()->trigger();
    EXPECT_EQ(colour("A4"), kOrange);  // the exclusion undone, not the abandoned import

    menu_entry("File", "Reset everything")->trigger();
    dialogs.paths = {example("cfx_plate.xlsx")};
    menu_entry("File", "Open exported CFX")->trigger();
    QTest::keyClicks(app->imports->scan_freq_box, "30");
    left_click(app->imports->no_CFX);
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    ASSERT_EQ(app->program.double_fitted.size(), 96u);
    EXPECT_EQ(stack().count(), 0);
    EXPECT_FALSE(undo_entry()->isEnabled());

    click("A1");
    const std::string saved = dir.file("plate.dntp");
    dialogs.paths = {saved};
    menu_entry("File", "Save dntp result")->trigger();
    click("A2");
    ASSERT_TRUE(undo_entry()->isEnabled());
    dialogs.paths = {saved};
    menu_entry("File", "Open dntp file")->trigger();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    EXPECT_EQ(stack().count(), 0);
    EXPECT_FALSE(undo_entry()->isEnabled());
}

// An export added to the measurement is one step: Undo gives back the analysis before the
// add, Redo the add.
TEST_F(Undo, AnAddedExportIsOneStep) {
    menu_entry("File", "Reset everything")->trigger();
    const auto load = [this] {
        dialogs.paths = {example("cfx_plate.xlsx")};
        menu_entry("File", "Open exported CFX")->trigger();
        QTest::keyClicks(app->imports->scan_freq_box, "30");
        left_click(app->imports->no_CFX);
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    };
    load();
    click("A1");
    const std::string before = analysis_text(app->program);
    const int steps = stack().count();
    dialogs.import_answers = {Dialogs::ImportAnswer::Add};
    load();
    const std::string added = analysis_text(app->program);
    ASSERT_NE(added, before);
    EXPECT_EQ(stack().count(), steps + 1);
    undo_entry()->trigger();
    EXPECT_EQ(analysis_text(app->program), before);
    redo_entry()->trigger();
    EXPECT_EQ(analysis_text(app->program), added);
}

// A new analysis whose fitting fails in its segment window, then abandoned, leaves the
// history of the analysis put back: the next step is one more command on it.
TEST_F(Undo, AFailedFittingOfANewAnalysisKeepsTheHistory) {
    calculated_plate();
    right_click(well("A4"));
    const int steps = stack().count();
    dialogs.paths = {example("quantstudio_plate.xlsx")};
    menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
    ASSERT_TRUE(app->imports->window_QS->isVisible());
    // A well without readings: its fit is refused.
    for (const auto& [key, readings] : app->program.raw)
        if (!is_reserved_key(key)) {
            app->program.raw.at(key).clear();
            break;
        }
    QTest::keyClicks(app->imports->scan_freq_box_QS, "30");
    left_click(app->imports->submit_button);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    app->imports->window_QS->close();
    click("A1");
    EXPECT_EQ(stack().count(), steps + 1);
    undo_entry()->trigger();
    undo_entry()->trigger();
    EXPECT_EQ(colour("A4"), kOrange);
}

// The title's mark and the question on closing follow the analysis back to what was saved;
// a save made after a step stays the saved analysis when the step is undone, and undoing a
// Reset brings back the analysis file's name, also that of a save in Reset's own question.
TEST_F(Undo, UnsavedMarkFollowsUndoBackToTheSavedAnalysis) {
    calculated_plate();
    const std::string saved = dir.file("plate.dntp");
    dialogs.paths = {saved};
    menu_entry("File", "Save dntp result")->trigger();
    ASSERT_FALSE(app->program_window->isWindowModified());

    right_click(well("A4"));
    EXPECT_TRUE(app->program_window->isWindowModified());
    undo_entry()->trigger();
    EXPECT_FALSE(app->program_window->isWindowModified());
    EXPECT_EQ(app->program_window->windowTitle(), "plate.dntp[*] - Tavrell");
    app->program_window->close();
    EXPECT_TRUE(dialogs.questions.empty());  // nothing to save
    agreement(*app);

    redo_entry()->trigger();
    EXPECT_TRUE(app->program_window->isWindowModified());
    dialogs.paths = {saved};
    menu_entry("File", "Save dntp result")->trigger();  // the exclusion saved
    undo_entry()->trigger();
    EXPECT_TRUE(app->program_window->isWindowModified());
    redo_entry()->trigger();
    EXPECT_FALSE(app->program_window->isWindowModified());

    menu_entry("File", "Reset everything")->trigger();
    EXPECT_EQ(app->program_window->windowTitle(), "Tavrell[*]");
    undo_entry()->trigger();
    EXPECT_EQ(app->program_window->windowTitle(), "plate.dntp[*] - Tavrell");
    EXPECT_FALSE(app->program_window->isWindowModified());
    EXPECT_EQ(test::read_file(saved), analysis_text(app->program));

    right_click(well("A4"));  // unsaved again, then saved in Reset's question
    const std::string before_reset = dir.file("before reset.dntp");
    dialogs.answers = {Dialogs::UnsavedAnswer::Save};
    dialogs.paths = {before_reset};
    menu_entry("File", "Reset everything")->trigger();
    undo_entry()->trigger();
    EXPECT_EQ(app->program_window->windowTitle(), "before reset.dntp[*] - Tavrell");
    EXPECT_FALSE(app->program_window->isWindowModified());
}

}  // namespace
}  // namespace tavrell
