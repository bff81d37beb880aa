// The question before an export is opened over loaded traces, on the real widgets: each way of
// opening with each answer, the layouts that may not be mixed, a new analysis that equals a
// fresh import, and a new analysis whose file fails leaving the analysis as it was; the real
// message box's title and buttons. And the exports of the measurement, with their timing, in
// the report's Analysis sheet.
#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "storage/analysis_file.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"
#include "tests/common/xlsx_parts.hpp"
#include "tests/ui/test_import_fixture.hpp"
#include "ui/plate_grid.hpp"
#include "ui/recent_files.hpp"
#include "ui/undo_history.hpp"

namespace tavrell {
namespace {

using test::E;
using test::T;
using Answer = Dialogs::ImportAnswer;

std::string example(const std::string& name) {
    return test::fixture("../../examples/" + name);
}

class ImportQuestion : public test::ImportFixture {
  public:  // for the table of triggers
    using ImportFixture::drop;
    using ShellFixture::dialogs;
    using ShellFixture::menu_entry;

  protected:
    test::TempDir dir;
    // Wells A1 and B1, then A1 and C1, three cycles each.
    std::string first = cfx("first.xlsx", "B1", 10);
    std::string second = cfx("second.xlsx", "C1", 50);

    void SetUp() override {
        ImportFixture::SetUp();
        QSettings().clear();
    }

    std::string cfx(const std::string& name, const char* other_well, double base) {
        const std::string path = dir.file(name);
        test::write_xlsx(path, {{"Run",
                                 {{E, T("Cycle"), T("A1"), T(other_well)},
                                  {E, 1.0, base, base + 5},
                                  {E, 2.0, base + 1, base + 6},
                                  {E, 3.0, base + 2, base + 7}}}});
        return path;
    }

    // The cycle length of the export just read, and "No".
    void give_cycle_length(const char* seconds = "30") {
        ASSERT_TRUE(imports.window_CFX->isVisible());
        type(imports.scan_freq_box, seconds);
        click(imports.no_CFX);
    }

    // A CFX export through its menu entry, with 30 s and "No".
    void load_cfx(const std::string& path) {
        dialogs.paths = {path};
        menu_entry("File", "Open exported CFX")->trigger();
        give_cycle_length();
    }

    OrderedMap<std::vector<double>> fresh_import_of(const std::string& path) {
        menu_entry("File", "Reset everything")->trigger();
        load_cfx(path);
        OrderedMap<std::vector<double>> raw = app->program.raw;
        menu_entry("File", "Reset everything")->trigger();
        return raw;
    }
};

struct Trigger {
    const char* name;
    std::function<void(ImportQuestion&, const std::string& path)> open;
};

const Trigger kTriggers[] = {
    {"menu",
     [](ImportQuestion& t, const std::string& path) {
         t.dialogs.paths = {path};
         t.menu_entry("File", "Open exported CFX")->trigger();
         t.dialogs.paths.clear();
     }},
    {"recent",
     [](ImportQuestion& t, const std::string& path) {
         remember_file(path);
         QMenu* recent = t.menu_entry("File", "Open recent")->menu();
         emit recent->aboutToShow();
         recent->actions().front()->trigger();
     }},
    {"drop", [](ImportQuestion& t, const std::string& path) { t.drop({path}); }},
};

TEST_F(ImportQuestion, EachWayOfOpeningAsksAndFollowsTheAnswer) {
    const auto alone = fresh_import_of(second);
    for (const Trigger& trigger : kTriggers) {
        for (const Answer answer : {Answer::Add, Answer::New, Answer::Cancel}) {
            SCOPED_TRACE(std::string(trigger.name) + " answer " +
                         std::to_string(static_cast<int>(answer)));
            load_cfx(first);
            const std::string before = analysis_text(app->program);
            dialogs.import_questions.clear();
            dialogs.import_answers = {answer};
            trigger.open(*this, second);
            ASSERT_EQ(dialogs.import_questions.size(), 1u);
            EXPECT_TRUE(dialogs.import_questions[0].may_add);
            if (answer == Answer::Cancel) {
                EXPECT_TRUE(imports.window_CFX->isHidden());
                EXPECT_EQ(analysis_text(app->program), before);
            } else {
                give_cycle_length();
                if (answer == Answer::New) {
                    EXPECT_EQ(app->program.raw, alone);
                } else {
                    EXPECT_EQ(app->program.raw.at("Time"),
                              (std::vector<double>{30, 60, 90, 120, 150, 180}));
                    EXPECT_EQ(app->program.raw.at("A1"),
                              (std::vector<double>{10, 11, 12, 50, 51, 52}));
                    EXPECT_TRUE(app->program.raw.contains("B1"));
                }
            }
            menu_entry("File", "Reset everything")->trigger();
        }
    }
}

// Without traces there is nothing to add to: no question, and a calibration set up first stays.
TEST_F(ImportQuestion, NoQuestionWithoutTraces) {
    const std::string layout = dir.file("layout.calib");
    test::write_file(layout, "{\"A1\": 10}");
    drop({layout});
    for (const Trigger& trigger : kTriggers) {
        SCOPED_TRACE(trigger.name);
        trigger.open(*this, first);
        give_cycle_length();
        EXPECT_TRUE(app->program.calib_all.contains("A1"));
        EXPECT_EQ(button_colour(*app, 1, 1), kOrange);
        app->program.raw.clear();  // the traces gone again, the rest kept
    }
    EXPECT_TRUE(dialogs.import_questions.empty());
}

// Traces of another layout, or an analysis file timed by segments, cannot be continued by a
// CFX export: only "New analysis" and "Cancel", and the new analysis is the file alone. An
// analysis file of a measurement timed by one cycle length may be continued.
TEST_F(ImportQuestion, OnlyANewAnalysisOverAnotherLayout) {
    const auto alone = fresh_import_of(second);
    const std::string segments_file = dir.file("segments.dntp");
    const std::string cycles_file = dir.file("cycles.dntp");
    const struct {
        const char* loaded;
        std::function<void()> load;
        bool may_add;
    } cases[] = {
        {"QuantStudio export",
         [&] {
             dialogs.paths = {example("quantstudio_plate.xlsx")};
             menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
             type(imports.scan_freq_box_QS, "30");
             click(imports.submit_button);
             ASSERT_TRUE(imports.window_QS->isHidden());
             test::write_file(segments_file, analysis_text(app->program));
         },
         false},
        {"analysis file timed by segments",
         [&] {
             dialogs.paths = {segments_file};
             menu_entry("File", "Open dntp file")->trigger();
         },
         false},
        {"AriaMx export",
         [&] {
             dialogs.paths = {example("ariamx_plate.xlsx")};
             menu_entry("File", "Open exported AriaMx")->trigger();
             type(imports.scan_freq_box_Aria, "30");
             click(imports.no_AriaMx);
         },
         false},
        {"analysis file timed by a cycle length",
         [&] {
             load_cfx(first);
             test::write_file(cycles_file, analysis_text(app->program));
             menu_entry("File", "Reset everything")->trigger();
             dialogs.paths = {cycles_file};
             menu_entry("File", "Open dntp file")->trigger();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loaded);
        c.load();
        ASSERT_TRUE(app->program.holds_wells());
        dialogs.import_questions.clear();
        dialogs.import_answers = {Answer::New};
        dialogs.paths = {second};
        menu_entry("File", "Open exported CFX")->trigger();
        ASSERT_EQ(dialogs.import_questions.size(), 1u);
        EXPECT_EQ(dialogs.import_questions[0].may_add, c.may_add);
        if (!c.may_add) {
            EXPECT_NE(dialogs.import_questions[0].text.find("cannot continue them"),
                      std::string::npos);
        }
        give_cycle_length();
        EXPECT_EQ(app->program.raw, alone);
        menu_entry("File", "Reset everything")->trigger();
    }
}

// "Yes" asks for the next file of the measurement begun: it adds without a question.
TEST_F(ImportQuestion, YesAfterANewAnalysisAddsWithoutAsking) {
    load_cfx(first);
    dialogs.import_answers = {Answer::New};
    dialogs.paths = {second, first};
    menu_entry("File", "Open exported CFX")->trigger();
    type(imports.scan_freq_box, "30");
    click(imports.yes_CFX);
    give_cycle_length("60");
    EXPECT_EQ(dialogs.import_questions.size(), 1u);
    EXPECT_EQ(app->program.raw.at("Time"), (std::vector<double>{30, 60, 90, 150, 210, 270}));
    EXPECT_EQ(app->program.raw.at("A1"), (std::vector<double>{50, 51, 52, 10, 11, 12}));
}

// A new analysis may lose unsaved work: it passes the unsaved-work question, and Cancel there
// keeps everything. Adding loses nothing and does not ask it.
TEST_F(ImportQuestion, NewAnalysisPassesTheUnsavedQuestionAndAddingDoesNot) {
    load_cfx(first);
    ASSERT_TRUE(app->program_window->isWindowModified());
    const std::string before = analysis_text(app->program);
    dialogs.questions.clear();
    dialogs.import_answers = {Answer::New};
    dialogs.answers = {Dialogs::UnsavedAnswer::Cancel};
    dialogs.paths = {second};
    menu_entry("File", "Open exported CFX")->trigger();
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.paths.size(), 1u);  // no file dialog
    EXPECT_EQ(analysis_text(app->program), before);

    dialogs.import_answers = {Answer::Add};
    menu_entry("File", "Open exported CFX")->trigger();
    give_cycle_length();
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(app->program.raw.at("A1").size(), 6u);
}

// After "New analysis" the loaded analysis makes way only for a file that was read and
// processed: a refused file, a refused processing, a cancelled file dialog or a closed window
// leave the analysis, the grid and the title as they were.
TEST_F(ImportQuestion, ANewAnalysisThatFailsLeavesTheAnalysisAsItWas) {
    const std::string unreadable = dir.file("notes.xlsx");
    test::write_file(unreadable, "Plate of Monday");
    const std::string numbered = dir.file("numbered.xlsx");
    // Read, but refused when processed: a repeated key outgrows the time axis.
    test::write_xlsx(numbered,
                     {{"Run", {{E, T("Cycle"), T("A1"), T("A1")}, {E, 1.0, 100.0, 200.0}}}});
    const struct {
        const char* what;
        std::string path;
        std::function<void()> then;
        std::size_t messages;
    } cases[] = {
        {"unreadable file", unreadable, [] {}, 1},
        {"refused processing", numbered, [&] { give_cycle_length(); }, 1},
        {"cancelled file dialog", "", [] {}, 0},
        {"closed cycle-length window", second, [&] { imports.window_CFX->close(); }, 0},
    };
    load_cfx(first);
    click(cell(1, 1));  // A1 a calibration well
    dialogs.paths = {dir.file("plate.dntp")};
    menu_entry("File", "Save dntp result")->trigger();
    const std::string before = analysis_text(app->program);
    const QString title = app->program_window->windowTitle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.messages.clear();
        dialogs.import_answers = {Answer::New};
        dialogs.paths = {c.path};
        menu_entry("File", "Open exported CFX")->trigger();
        c.then();
        EXPECT_EQ(dialogs.messages.size(), c.messages);
        EXPECT_TRUE(imports.window_CFX->isHidden());
        EXPECT_EQ(analysis_text(app->program), before);
        EXPECT_EQ(button_colour(*app, 1, 1), kOrange);
        EXPECT_EQ(app->program_window->windowTitle(), title);
        EXPECT_FALSE(app->program_window->isWindowModified());
    }
}

// An added export whose processing is refused ends the measurement's loop as an unreadable
// file does: the error shown, no refit, the analysis, its history and the status as they were,
// and the exports dropped with it not read.
TEST_F(ImportQuestion, AnAddedExportRefusedWhenProcessedChangesNothing) {
    const std::string numbered = dir.file("numbered.xlsx");
    test::write_xlsx(numbered,
                     {{"Run", {{E, T("Cycle"), T("A1"), T("A1")}, {E, 1.0, 100.0, 200.0}}}});
    const struct {
        const char* how;
        std::function<void()> open;
    } cases[] = {
        {"menu",
         [&] {
             dialogs.paths = {numbered};
             menu_entry("File", "Open exported CFX")->trigger();
         }},
        {"dropped with another", [&] { drop({numbered, second}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        load_cfx(first);
        click(cell(1, 1));
        const std::string before = analysis_text(app->program);
        const int steps = app->history->stack().count();
        const QString status = app->statusbar->currentMessage();
        dialogs.messages.clear();
        dialogs.import_answers = {Answer::Add};
        c.open();
        give_cycle_length();
        EXPECT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(imports.window_CFX->isHidden());
        EXPECT_EQ(analysis_text(app->program), before);
        EXPECT_EQ(app->history->stack().count(), steps);
        EXPECT_EQ(app->statusbar->currentMessage(), status);
        menu_entry("File", "Reset everything")->trigger();
    }
}

// A first export names the analysis (the name Save suggests) only once its timing was
// processed: Escape on its cycle-length window leaves none.
TEST_F(ImportQuestion, AFirstExportNamesTheAnalysisOnceItsTimingIsProcessed) {
    dialogs.paths = {first};
    menu_entry("File", "Open exported CFX")->trigger();
    ASSERT_TRUE(imports.window_CFX->isVisible());
    QTest::keyClick(imports.window_CFX, Qt::Key_Escape);
    EXPECT_TRUE(imports.window_CFX->isHidden());
    EXPECT_EQ(app->export_file, "");
    EXPECT_EQ(app->measurement.layout, nullptr);
    load_cfx(first);
    EXPECT_EQ(app->export_file, first);
    EXPECT_NE(app->measurement.layout, nullptr);
}

// The real question: titled "Open export", its buttons as offered, each giving its answer.
TEST_F(ImportQuestion, MessageBoxOffersTheAnswers) {
    QtDialogs real;
    const struct {
        bool may_add;
        const char* click;
        Answer answer;
    } cases[] = {
        {true, "Add to this measurement", Answer::Add},
        {true, "New analysis", Answer::New},
        {true, "Cancel", Answer::Cancel},
        {false, "New analysis", Answer::New},
        {false, "Cancel", Answer::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.click);
        QStringList buttons;
        QString box_title;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box_title = box->windowTitle();
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                buttons << QString(button->text()).remove('&');
                if (buttons.back() == c.click)
                    chosen = button;
            }
            ASSERT_NE(chosen, nullptr);
            chosen->click();
        });
        EXPECT_EQ(real.ask_import(app->program_window, "Traces are loaded.", c.may_add), c.answer);
        EXPECT_EQ(box_title, "Open export");
        buttons.sort();
        const QStringList offered = c.may_add
                                        ? QStringList{"Add to this measurement", "Cancel",
                                                      "New analysis"}
                                        : QStringList{"Cancel", "New analysis"};
        EXPECT_EQ(buttons, offered);
    }
}

// The (source file, timing) rows of a report's Analysis sheet; the timing empty where none.
using Sources = std::vector<std::pair<std::string, std::string>>;

Sources sources_of(const std::string& report) {
    const auto cells = test::XlsxParts(report).cells("Analysis");
    const auto text = [&](char column, int row) {
        const auto cell = cells.find(column + std::to_string(row));
        return cell == cells.end() ? std::string() : cell->second.text;
    };
    int row = 1;
    while (row < 50 && text('A', row) != "Source file")
        ++row;
    Sources sources;
    for (++row; !text('A', row).empty(); ++row)
        sources.emplace_back(text('A', row), text('B', row));
    return sources;
}

// The report names each export of the measurement with its timing while the measurement
// lasts; a new analysis, a reset and an opened analysis file start the list afresh, and the
// exports added to an opened analysis file are not all its sources, so none is named.
TEST_F(ImportQuestion, ReportNamesTheExportsAndTheirTiming) {
    const std::string report = dir.file("report.xlsx");
    const auto reported = [&] {
        dialogs.paths = {report};
        menu_entry("File", "Export Results")->trigger();
        return sources_of(report);
    };
    const Sources none = {{"not recorded", ""}};
    dialogs.paths = {first, second};
    menu_entry("File", "Open exported CFX")->trigger();
    type(imports.scan_freq_box, "30");
    click(imports.yes_CFX);
    give_cycle_length("60");
    EXPECT_EQ(reported(), (Sources{{first, "cycle length 30 s"}, {second, "cycle length 60 s"}}));

    dialogs.import_answers = {Answer::Add};
    drop({first});
    give_cycle_length("45");
    EXPECT_EQ(reported().size(), 3u);

    dialogs.import_answers = {Answer::New};
    drop({second});
    give_cycle_length("20");
    EXPECT_EQ(reported(), (Sources{{second, "cycle length 20 s"}}));

    dialogs.paths = {dir.file("plate.dntp")};
    menu_entry("File", "Save dntp result")->trigger();
    menu_entry("File", "Reset everything")->trigger();
    EXPECT_EQ(reported(), none);
    dialogs.paths = {dir.file("plate.dntp")};
    menu_entry("File", "Open dntp file")->trigger();
    EXPECT_EQ(reported(), none);
    dialogs.import_answers = {Answer::Add};
    load_cfx(first);
    EXPECT_EQ(reported(), none);

    dialogs.paths = {example("quantstudio_plate.xlsx")};
    menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
    type(imports.scan_freq_box_QS, "30");
    click(imports.submit_button);
    EXPECT_EQ(reported(), (Sources{{example("quantstudio_plate.xlsx"), "segments 30 s"}}));
}

}  // namespace
}  // namespace tavrell
