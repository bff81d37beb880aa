// The import pop-ups on the real widgets: their layout, the cycle-length test, the close
// control, and the segment window's rows.
#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <string>
#include <vector>

#include "engine/values.hpp"
#include "tests/common/test_support.hpp"

#include "tests/ui/test_import_fixture.hpp"
#include "ui/app.hpp"
#include "ui/import_dialogs.hpp"
#include "ui/plate_grid.hpp"
#include "ui/shell.hpp"

namespace tavrell {
namespace {

using test::ImportFixture;

// Drives the three import pop-ups through typed text and mouse clicks, then checks the widgets,
// the recorded messages and file dialogs, and the program's state. Layout checks read a widget by
// its grid cell, so a moved text or button fails at its place. The CFX and AriaMx windows share
// one test body through a table of member pointers. The segment window's tests follow Box_list and
// Cycle_list, which must stay in step as rows come and go. The last tests start from the File menu
// with a cancelled dialog or a refused file, and compare the state with a copy taken before.
QWidget* at(QWidget* parent, int column, int row) {
    auto* grid = static_cast<QGridLayout*>(parent->layout());
    // Qt takes the row first, while at() takes the column first, so the arguments swap here.
    QLayoutItem* item = grid->itemAtPosition(row, column);
    // An empty cell and a cell that holds something other than a widget both give nullptr.
    return item ? item->widget() : nullptr;
}

// qobject_cast passes a null pointer through, so an empty cell and a cell with another kind of
// widget both end in "<no label>". The comparison then fails with a readable text instead of a
// crash.
QString label_at(QWidget* parent, int column, int row) {
    auto* label = qobject_cast<QLabel*>(at(parent, column, row));
    return label ? label->text() : QString("<no label>");
}

// The members are pointers to members of ImportDialogs, not widgets, because the table is built
// before a fixture and its dialogs exist. A test resolves them on its own object, as in
// imports.*c.window.
struct CycleLengthCase {
    const char* name;
    QWidget* ImportDialogs::*window;
    QLineEdit* ImportDialogs::*field;
    QPushButton* ImportDialogs::*yes;
    QPushButton* ImportDialogs::*no;
    const char* layout;  // its name in the table of layouts
};

// The members of one entry must belong to the same window; otherwise a test would type into one
// pop-up and check the other.
const CycleLengthCase kCycleLengthWindows[] = {
    {"CFX", &ImportDialogs::window_CFX, &ImportDialogs::scan_freq_box, &ImportDialogs::yes_CFX,
     &ImportDialogs::no_CFX, "cfx"},
    {"AriaMx", &ImportDialogs::window_AriaMx, &ImportDialogs::scan_freq_box_Aria,
     &ImportDialogs::yes_AriaMx, &ImportDialogs::no_AriaMx, "ariamx"},
};

// Checks what the three pop-ups have in common, rows 0 to 2 of their grid. It has to run before a
// pop-up is opened, since it expects the window to be hidden.
void expect_popup_frame(QWidget* window) {
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(window->windowTitle(), "Opened successfully");
    EXPECT_EQ(window->size(), QSize(400, 300));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor("white"));
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(label_at(window, 0, 0), "Opened successfully!");
    // Row 1 holds an empty widget as wide as the window, which keeps the space between the two
    // texts. It is dereferenced unchecked, so the cell must be filled.
    EXPECT_EQ(at(window, 0, 1)->size(), QSize(400, 30));
    EXPECT_EQ(label_at(window, 0, 2), "Please give the cycle length for the opened file");
}

TEST_F(ImportFixture, PopupsAreHiddenSecondaryWindowsOfTheStartWindow) {
    for (QWidget* window : {imports.window_QS, imports.window_CFX, imports.window_AriaMx}) {
        // A widget with a parent can still be a window of its own in Qt. The parent is checked
        // here and isWindow() in the shared helper, as neither implies the other.
        EXPECT_EQ(window->parentWidget(), app->gatc);
        expect_popup_frame(window);
    }
}

TEST_F(ImportFixture, CycleLengthWindowsShowEveryTextInItsGridCell) {
    for (const CycleLengthCase& c : kCycleLengthWindows) {
        SCOPED_TRACE(c.name);
        QWidget* window = imports.*c.window;
        // Row 3 is a widget with a grid of its own: the field in its column 0, the unit in column
        // 1. The inner positions are therefore read from length_row and not from the window.
        QWidget* length_row = at(window, 0, 3);
        EXPECT_EQ(at(length_row, 0, 0), imports.*c.field);
        EXPECT_EQ(label_at(length_row, 1, 0), "sec");
        EXPECT_EQ(at(window, 0, 4)->size(), QSize(400, 30));
        EXPECT_EQ(label_at(window, 0, 5), "Do you want to open more files?");
        EXPECT_EQ(label_at(window, 0, 6),
                  "Select Yes, if you have a measurement with different\n"
                  "time intervals of plate reading.");
        EXPECT_EQ(at(window, 0, 6)->font().pointSize(), 10);
        EXPECT_EQ(at(window, 0, 7)->size(), QSize(400, 20));
        // The buttons sit in three cells of equal size: "Yes" inside the first, nothing in the
        // second, "No" inside the third. The cell is the button's parent, so the tests compare
        // parentWidget() and not the cell itself.
        QWidget* buttons = at(window, 0, 8);
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(at(buttons, column, 0)->size(), QSize(50, 50));
        EXPECT_EQ((imports.*c.yes)->parentWidget(), at(buttons, 0, 0));
        EXPECT_EQ((imports.*c.yes)->text(), "Yes");
        // The middle cell is just a gap; a child here would mean that a button landed in the wrong
        // column.
        EXPECT_TRUE(at(buttons, 1, 0)->children().isEmpty());
        EXPECT_EQ((imports.*c.no)->parentWidget(), at(buttons, 2, 0));
        EXPECT_EQ((imports.*c.no)->text(), "No");
    }
}

TEST_F(ImportFixture, SegmentWindowStartsWithOneRowAndSubmit) {
    QWidget* window = imports.window_QS;
    QWidget* first = imports.scan_box_QS;
    EXPECT_EQ(at(window, 0, 3), first);
    EXPECT_EQ(at(first, 0, 0), imports.scan_freq_box_QS);
    EXPECT_EQ(label_at(first, 1, 0), "sec");
    // Columns 2 to 4 stay free until the first "+", which puts "x", the count field and "cycle
    // number" there. The "+" button is in column 5 from the start, so it need not move.
    EXPECT_EQ(at(first, 2, 0), nullptr);
    EXPECT_EQ(at(first, 5, 0), imports.plus_button);
    EXPECT_EQ(imports.plus_button->text(), "+");
    EXPECT_EQ(at(window, 0, 7), imports.submit_button);
    EXPECT_EQ(imports.submit_button->text(), "Submit");
    EXPECT_EQ(imports.Box_list, std::vector<QWidget*>{first});
    // One row with one empty text: without a second segment there is no count field, and the
    // single interval stands alone.
    EXPECT_EQ(segment_texts(), (std::vector<std::vector<std::string>>{{""}}));
}

// The digit test of "Yes" and "No": only one or more of the digits 0 to 9 pass.
TEST_F(ImportFixture, CycleLengthMustBeDigitsOnly) {
    struct Input {
        QString text;
        bool accepted;
    };
    // "1000000" is the largest length accepted; the next test takes 1000001 and expects a refusal.
    // The spaces, signs and the decimal point are here because common number parsers let several
    // of them through.
    const Input inputs[] = {{"10", true},   {"1000000", true}, {" 10", false}, {"10 ", false},
                            {"+10", false}, {"-1", false},     {"2.5", false}, {"", false}};
    for (const CycleLengthCase& c : kCycleLengthWindows) {
        for (const Input& input : inputs) {
            for (QPushButton* ImportDialogs::*button : {c.yes, c.no}) {
                SCOPED_TRACE(std::string(c.name) + " '" + input.text.toStdString() + "' " +
                             (imports.*button)->text().toStdString());
                // The recorder keeps its entries from one pass to the next, so both lists are
                // emptied before each click. Otherwise an earlier refusal would be counted again.
                dialogs.messages.clear();
                dialogs.filters.clear();
                open_cycle_length_window(*app, *find_layout(c.layout));
                type(imports.*c.field, input.text);
                click(imports.*button);
                QWidget* window = imports.*c.window;
                // Looks for this one message and not for an empty list, so another message after
                // an accepted length does not count as a refusal.
                const bool refused =
                    !message_texts().empty() &&
                    message_texts().front() == "input error: You must type a number";
                EXPECT_EQ(refused, !input.accepted);
                // Both buttons close the window once the length is accepted, and both leave it
                // open on a refusal.
                EXPECT_EQ(window->isVisible(), !input.accepted);
                if (!input.accepted) {
                    EXPECT_EQ(dialogs.messages.size(), 1u);
                    EXPECT_EQ((imports.*c.field)->text(), input.text);
                    EXPECT_TRUE(dialogs.filters.empty());  // no next file asked for
                }
                // A refused input leaves the window open, so it is hidden by hand to let the next
                // pass begin from a closed one.
                window->hide();
            }
        }
    }
}

// Digits that pass the digit test but give no usable time axis: a cycle length of 0 seconds,
// or one so large that the times would no longer be exact. One "input error" each, the window
// stays open with the text, and nothing is processed.
TEST_F(ImportFixture, CycleLengthMustBeAboveZeroAndNotTooLarge) {
    // "000" shows that the value counts and not the text "0". 1000001 is one above the limit. The
    // twenty nines do not fit into a 64-bit integer, and must still give the message for a large
    // value instead of a wrapped number or another error.
    const std::pair<QString, std::string> inputs[] = {
        {"0", "The cycle length must be at least 1 second"},
        {"000", "The cycle length must be at least 1 second"},
        {"1000001", "The cycle length can be at most 1000000 seconds"},
        {"99999999999999999999", "The cycle length can be at most 1000000 seconds"},
    };
    // An export with two cycle numbers is put in place by hand. The empty raw checked below then
    // shows that the refusal stopped the processing, not that there was nothing to process.
    app->imports->export_read = ExportTraces{};
    app->imports->export_read->cycles = {{1.0, 2.0}};
    for (const CycleLengthCase& c : kCycleLengthWindows) {
        for (const auto& [text, message] : inputs) {
            for (QPushButton* ImportDialogs::*button : {c.yes, c.no}) {
                SCOPED_TRACE(std::string(c.name) + " '" + text.toStdString() + "' " +
                             (imports.*button)->text().toStdString());
                dialogs.messages.clear();
                open_cycle_length_window(*app, *find_layout(c.layout));
                type(imports.*c.field, text);
                click(imports.*button);
                // Compares the whole list, so a second message after the first would fail too.
                EXPECT_EQ(message_texts(), std::vector<std::string>{"input error: " + message});
                EXPECT_TRUE((imports.*c.window)->isVisible());
                EXPECT_EQ((imports.*c.field)->text(), text);
                EXPECT_TRUE(app->program.raw.empty());
                EXPECT_TRUE(dialogs.filters.empty());
                (imports.*c.window)->hide();
            }
        }
    }
}

TEST_F(ImportFixture, EachOpeningPresentsAnEmptyCycleLength) {
    for (const CycleLengthCase& c : kCycleLengthWindows) {
        SCOPED_TRACE(c.name);
        open_cycle_length_window(*app, *find_layout(c.layout));
        type(imports.*c.field, "x");
        // "x" fails the digit test, which leaves the window open with "x" in the field. That is
        // the leftover the second opening has to clear.
        click(imports.*c.yes);  // refused: stays open with its text
        open_cycle_length_window(*app, *find_layout(c.layout));
        EXPECT_TRUE((imports.*c.window)->isVisible());
        EXPECT_EQ((imports.*c.field)->text(), "");
        EXPECT_EQ((imports.*c.window)->size(), QSize(400, 300));  // its contents fit
        (imports.*c.window)->hide();
    }
}

TEST_F(ImportFixture, CloseControlHidesAndProcessesNothing) {
    // A usable interval is typed first, so that a close wrongly treated as "Submit" would have
    // something to work with.
    type(imports.scan_freq_box_QS, "10");
    for (QWidget* window : {imports.window_QS, imports.window_CFX, imports.window_AriaMx}) {
        window->show();
        // close() returns true when the widget accepted its close event, so this also fails if the
        // pop-up refused to close.
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(window->isHidden());
    }
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.filters.empty());
    EXPECT_EQ(dialogs.repaints, 0);
    // Closing a pop-up must not take the main window with it.
    EXPECT_TRUE(app->program_window->isVisible());
}

// ---- segment window ----

TEST_F(ImportFixture, FirstPlusGivesTheFirstRowItsCountAndAddsASecondRow) {
    open_QS_window(*app);
    click(imports.plus_button);
    // Fatal, because Box_list[1] is read below and would be out of range with one row.
    ASSERT_EQ(imports.Box_list.size(), 2u);
    QWidget* first = imports.scan_box_QS;
    EXPECT_EQ(label_at(first, 2, 0), "x");
    EXPECT_EQ(label_at(first, 4, 0), "cycle number");
    // split_j stands at 1 after one "+"; a fresh window has it at 0.
    EXPECT_EQ(app->program.split_j, 1);
    QWidget* second = imports.Box_list[1];
    // The first row lies in grid row 3, so the added one goes to 4.
    EXPECT_EQ(grid_row(imports.window_QS, second), 4);
    EXPECT_EQ(label_at(second, 1, 0), "sec");
    EXPECT_EQ(label_at(second, 2, 0), "x");
    EXPECT_EQ(label_at(second, 4, 0), "cycle number");
    EXPECT_EQ(minus_of(second), at(second, 5, 0));
    EXPECT_TRUE(second->isVisible());
    ASSERT_EQ(imports.Cycle_list.size(), 2u);
    // Each entry of Cycle_list holds a row's fields in order, interval then count, from columns 0
    // and 3. The first row's entry has grown from one field to two with the first "+".
    EXPECT_EQ(imports.Cycle_list[0],
              (std::vector<QLineEdit*>{imports.scan_freq_box_QS,
                                       qobject_cast<QLineEdit*>(at(first, 3, 0))}));
    EXPECT_EQ(imports.Cycle_list[1],
              (std::vector<QLineEdit*>{qobject_cast<QLineEdit*>(at(second, 0, 0)),
                                       qobject_cast<QLineEdit*>(at(second, 3, 0))}));
    // "Submit" stays in row 7 while the segments fill rows 3 and 4, and moves to 8 when a third
    // segment takes row 5. The gap between the last segment and the button is thus kept at two
    // rows.
    EXPECT_EQ(grid_row(imports.window_QS, imports.submit_button), 7);
    click(imports.plus_button);
    EXPECT_EQ(grid_row(imports.window_QS, imports.Box_list[2]), 5);
    EXPECT_EQ(grid_row(imports.window_QS, imports.submit_button), 8);
}

TEST_F(ImportFixture, MinusOnTheMiddleRowKeepsTheFirstAndTheThird) {
    open_QS_window(*app);
    click(imports.plus_button);
    click(imports.plus_button);
    ASSERT_EQ(imports.Cycle_list.size(), 3u);
    // The three intervals differ, so the texts that remain show which row was removed.
    const char* texts[3][2] = {{"10", "2"}, {"20", "2"}, {"5", "2"}};
    for (int row = 0; row < 3; ++row)
        for (int field = 0; field < 2; ++field)
            type(imports.Cycle_list[row][field], texts[row][field]);
    click(minus_of(imports.Box_list[1]));
    // The removed row waits for Qt's deferred delete, which a test without a running event loop
    // has to deliver itself.
    flush_deletions();
    EXPECT_EQ(imports.Box_list.size(), 2u);
    // The third row keeps its grid row 5 although it is now at index 1 of the lists. List index
    // and grid row part ways after a removal, so one must not be worked out from the other.
    EXPECT_EQ(grid_row(imports.window_QS, imports.Box_list[1]), 5);
    // Holds grid rows, not list indices: the removed middle row had index 1 and lay in grid row 4.
    EXPECT_EQ(imports.deleted_rows_index, std::vector<int>{4});
    EXPECT_EQ(segment_texts(), (std::vector<std::vector<std::string>>{{"10", "2"}, {"5", "2"}}));
    EXPECT_EQ(grid_row(imports.window_QS, imports.submit_button), 8);  // does not move
    // The third row, now second in the lists, is removed by its own "-".
    click(minus_of(imports.Box_list[1]));
    flush_deletions();
    EXPECT_EQ(segment_texts(), (std::vector<std::vector<std::string>>{{"10", "2"}}));
    EXPECT_EQ(imports.deleted_rows_index, (std::vector<int>{4, 5}));
    // New rows go right under the last remaining row.
    click(imports.plus_button);
    EXPECT_EQ(grid_row(imports.window_QS, imports.Box_list[1]), 4);
    // The "+" after the removals also empties the record of removed grid rows.
    EXPECT_TRUE(imports.deleted_rows_index.empty());
}

TEST_F(ImportFixture, PlusThenMinusLeavesOneRowWithItsCountField) {
    open_QS_window(*app);
    click(imports.plus_button);
    click(minus_of(imports.Box_list[1]));
    // Without this, findChildren below would still find the "-" button of the removed row.
    flush_deletions();
    EXPECT_EQ(imports.Box_list, std::vector<QWidget*>{imports.scan_box_QS});
    QWidget* count = at(imports.scan_box_QS, 3, 0);
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->isVisible());
    // The count field outlives the second row, so a single remaining row can have two fields,
    // unlike a freshly opened window.
    EXPECT_EQ(imports.Cycle_list,
              (std::vector<std::vector<QLineEdit*>>{
                  {imports.scan_freq_box_QS, qobject_cast<QLineEdit*>(count)}}));
    EXPECT_EQ(imports.window_QS->findChildren<QPushButton*>().size(), 2);  // "+", "Submit"
}

TEST_F(ImportFixture, EveryOpeningResetsTheSegmentWindow) {
    open_QS_window(*app);
    type(imports.scan_freq_box_QS, "10");
    click(imports.plus_button);
    click(imports.plus_button);
    // Not flushed before the window is opened again, so the reset has to cope with a removed row
    // that still waits for its deletion.
    click(minus_of(imports.Box_list[2]));
    app->program.clear_everything();  // a new import starts from a cleared analysis
    open_QS_window(*app);
    // The fields are counted below, and widgets waiting for deletion would still be among the
    // children.
    flush_deletions();
    EXPECT_TRUE(imports.window_QS->isVisible());
    EXPECT_EQ(imports.scan_freq_box_QS->text(), "");
    EXPECT_EQ(at(imports.scan_box_QS, 2, 0), nullptr);
    EXPECT_EQ(at(imports.scan_box_QS, 3, 0), nullptr);
    EXPECT_EQ(at(imports.scan_box_QS, 4, 0), nullptr);
    EXPECT_EQ(imports.Box_list, std::vector<QWidget*>{imports.scan_box_QS});
    EXPECT_EQ(segment_texts(), (std::vector<std::vector<std::string>>{{""}}));
    // One field left in the whole window shows that the count field and the added rows were
    // deleted, not just hidden or taken out of the grid.
    EXPECT_EQ(imports.window_QS->findChildren<QLineEdit*>().size(), 1);
    EXPECT_EQ(grid_row(imports.window_QS, imports.submit_button), 7);
    // The first "+" of the new import gives the first row its count field again.
    click(imports.plus_button);
    EXPECT_EQ(grid_row(imports.window_QS, imports.Box_list[1]), 4);
    EXPECT_NE(at(imports.scan_box_QS, 3, 0), nullptr);
    EXPECT_EQ(imports.Cycle_list.size(), 2u);
    // Two fields again, so the reset also set back whatever decides if a "+" is the first one.
    EXPECT_EQ(imports.Cycle_list[0].size(), 2u);
}

// ---- menu entries, without a file read ----

TEST_F(ImportFixture, CancelledQuantStudioDialogKeepsTheAnalysis) {
    // Readings, a calibration value and a coloured well are set up, so that clearing any of them
    // before the file is chosen would show in the comparison.
    app->program.raw["A1"] = {1.0, 2.0};
    app->program.calib_all["A1"] = Number(2.0);
    set_role(1, 1, Role::Calibration);
    const AnalysisState before = app->program.state();
    menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
    // One entry means that the file dialog was asked for once, which rules out a menu entry that
    // did nothing.
    EXPECT_EQ(dialogs.filters, std::vector<std::string>{""});  // any file can be chosen
    EXPECT_TRUE(app->program.state() == before);
    EXPECT_EQ(button_colour(*app, 1, 1), kOrange);
    EXPECT_EQ(dialogs.repaints, 0);
    EXPECT_TRUE(imports.window_QS->isHidden());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ImportFixture, RefusedFileShowsTheReadersMessageAndChangesNothing) {
    test::TempDir dir;
    const std::string path = dir.file("notes.xlsx");
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the program opens the file.
    std::ofstream(path) << "not a workbook";
    app->program.raw["A1"] = {1.0, 2.0};
    set_role(1, 1, Role::Calibration);
    const AnalysisState before = app->program.state();
    // A damaged .xls says so, never that the sheet or heading the reader looks for is missing.
    const std::pair<std::string, std::string> files[] = {
        {path, "The file is not an Excel workbook"},
        {test::fixture("readers/damaged_sector_past_end.xls"),
         "The .xls workbook is damaged: it refers to a sector past the end of the file."}};
    for (const auto& [file, message] : files)
        for (const char* entry :
             {"Open exported CFX", "Open exported AriaMx", "Open exported QuantStudio/StepOne"}) {
            SCOPED_TRACE(std::string(entry) + " " + file);
            dialogs.messages.clear();
            // The path is given anew in each pass, as each menu entry asks for a file again.
            dialogs.paths = {file};
            menu_entry("File", entry)->trigger();
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].title, "Error");
            // Compares just the beginning, so the reader may add details after the message; the
            // full text is printed on a failure.
            EXPECT_TRUE(dialogs.messages[0].text.starts_with(message)) << dialogs.messages[0].text;
            // The same copy is compared in all six passes, two files by three entries, so a change
            // made by one would show at once.
            EXPECT_TRUE(app->program.state() == before);
            EXPECT_EQ(button_colour(*app, 1, 1), kOrange);
            for (QWidget* window : {imports.window_QS, imports.window_CFX, imports.window_AriaMx})
                EXPECT_TRUE(window->isHidden());
        }
    EXPECT_EQ(dialogs.repaints, 0);
}

TEST_F(ImportFixture, CancelledCfxDialogWithNothingLoadedDoesNothing) {
    for (const char* entry : {"Open exported CFX", "Open exported AriaMx"}) {
        menu_entry("File", entry)->trigger();
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(dialogs.repaints, 0);
    }
    // The list is not cleared between the two entries, so it holds one request from each.
    EXPECT_EQ(dialogs.filters, (std::vector<std::string>{"", ""}));
}
}  // namespace
}  // namespace tavrell
