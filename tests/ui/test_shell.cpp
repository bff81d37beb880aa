// The start window, the main window's layout and menu, and the shell's own handlers, on the
// real widgets.
#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <set>
#include <vector>

#include "engine/values.hpp"
#include "tests/ui/test_shell_fixture.hpp"
#include "ui/chart_canvas.hpp"
#include "ui/plate_grid.hpp"
#include "ui/shell.hpp"

namespace tavrell {
namespace {

using test::ShellFixture;

// Checks what the user meets in the shell: windows and their sizes, texts, menu entries,
// shortcuts, painted colours and what closing a window does. A test begins with the start window
// showing; those that need the main window call agreement or click the agree button first, and let
// pending events run before they measure or grab it. visible_windows and text_of are the shared
// probes for what is on screen. Dialogs are recorded by the fixture, so a test can tell which
// handler ran from the filters, messages and repaints it left. The closing tests run a real event
// loop and judge its exit code.
std::vector<QWidget*> visible_windows() {
    std::vector<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            shown.push_back(widget);
    return shown;
}

// Gives an empty string for a widget that is neither a label nor a push button, so an expected
// empty text does not prove that the widget is a label.
QString text_of(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    return {};
}

TEST_F(ShellFixture, StartWindowIsShownAlone) {
    EXPECT_EQ(visible_windows(), std::vector<QWidget*>{app->gatc});
    EXPECT_EQ(app->gatc->windowTitle(), "License terms");
    EXPECT_EQ(app->gatc->size(), QSize(425, 550));
    EXPECT_EQ(app->gatc->palette().color(QPalette::Window), QColor("white"));
    EXPECT_TRUE(app->program_window->isHidden());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ShellFixture, StartWindowTextsStackFromTheTopInOrder) {
    struct Expected {
        const char* name;
        // Left empty, the text is not compared in the loop, which then checks only the name, the
        // place and the font size.
        QString text;
        int points;  // 0: the default size
    };
    const std::vector<Expected> expected = {
        {"Picture_box", "", 0},
        {"program_subtitle", "The free software of quantifying\n cellular dNTP levels", 0},
        {"version_number", "Version number: 1.8.3", 10},
        {"license_terms_title", "License terms and Conditions:", 10},
        {"notice", "", 10},
        {"web_address", kProjectUrl, 10},
        {"please_cite", "When publishing data generated with this software, please cite:", 10},
        {"article", "", 10},
        {"license_agreement_button", "I Agree License terms and Conditions", 0},
    };
    QLayout* column = app->gatc->layout();
    std::vector<QWidget*> stacked;
    // Spacers and nested layouts have no widget and are skipped, so the spacing can change without
    // upsetting the order checked here.
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget())
            stacked.push_back(widget);
    // Must stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(stacked.size(), expected.size());
    const int default_points = QFont().pointSize();
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(stacked[i]->objectName(), expected[i].name);
        if (!expected[i].text.isEmpty()) {
            EXPECT_EQ(text_of(stacked[i]), expected[i].text);
        }
        const int points = expected[i].points ? expected[i].points : default_points;
        EXPECT_EQ(stacked[i]->font().pointSize(), points);
    }
    // Two line breaks make three lines; the wording itself is left open.
    EXPECT_EQ(find<QLabel>("notice")->text().count('\n'), 2);
    EXPECT_EQ(find<QLabel>("article")->text().count('\n'), 2);
    EXPECT_EQ(find("Picture_box")->size(), QSize(300, 200));
    EXPECT_TRUE(find("license_agreement_button")->styleSheet().contains("#7CFC00"));
}

TEST_F(ShellFixture, AgreeButtonHidesStartWindowAndShowsMainWindow) {
    // A real click instead of a call to agreement, so the button's connection to its handler is
    // tested as well.
    QTest::mouseClick(find<QPushButton>("license_agreement_button"), Qt::LeftButton);
    EXPECT_TRUE(app->gatc->isHidden());
    EXPECT_TRUE(app->program_window->isVisible());
    EXPECT_EQ(visible_windows(), std::vector<QWidget*>{app->program_window});
    EXPECT_EQ(app->program_window->windowTitle(), "Tavrell[*]");  // "[*]": the modified mark
    EXPECT_FALSE(app->program_window->isWindowModified());
    EXPECT_TRUE(app->program_window->isWindow());
    // windowHandle is null until the window has a native one, so this line relies on the window
    // having been shown. Without a transient parent the main window does not depend on the start
    // window, which is now hidden.
    EXPECT_EQ(app->program_window->windowHandle()->transientParent(), nullptr);
    EXPECT_TRUE(app->program.ax.empty());
    EXPECT_TRUE(app->program.ax2.empty());
    EXPECT_TRUE(find("LayoutLayout")->isVisible());
}

TEST_F(ShellFixture, MainWindowBoxesHaveTheirSizes) {
    agreement(*app);
    // The sizes are final only after the window is shown and its layouts have run.
    QCoreApplication::processEvents();
    QWidget& window = *app->program_window;
    EXPECT_EQ(window.width(), 1100);
    const int status_bar_top = app->statusbar->mapTo(&window, QPoint()).y();
    // The space between menu bar and status bar. The canvas with 380, the empty strip with 15 and
    // the grid with 225 take 620 of these 625 pixels.
    EXPECT_EQ(status_bar_top - app->menubar->height(), 625);
    EXPECT_EQ(status_bar_top + app->statusbar->height(), window.height());
    EXPECT_EQ(find("CanvasBox")->size(), QSize(1100, 380));
    EXPECT_EQ(app->canvas->size(), QSize(1100, 380));
    EXPECT_EQ(find("EmptyBox")->size(), QSize(700, 15));
    EXPECT_EQ(app->ButtonBox->contentsRect().size(), QSize(455, 225));
    EXPECT_EQ(find("LayoutBox")->size(), QSize(170, 225));
    // The empty part of 75 and the legend of 150 together fill the 225 of LayoutBox.
    EXPECT_EQ(find("EmptyLayout")->size(), QSize(170, 75));
    EXPECT_EQ(find("LayoutLayout")->size(), QSize(170, 150));

    QWidget* right = find("RightPanel");
    QWidget* grid_panel = find("ButtonPanel");
    // The panels sit in different parents, so their own positions cannot be compared; this puts
    // them all in the window's coordinates.
    const auto in_window = [&](QWidget* w) {
        return QRect(w->mapTo(&window, QPoint()), w->size());
    };
    EXPECT_EQ(right->width(), 350);
    // QRect::right() is the last pixel inside, left + width - 1, so a panel touching the edge of a
    // window 1100 wide ends at 1099. bottom() counts the same way, hence the - 1 on the next line.
    EXPECT_EQ(in_window(right).right(), window.width() - 1);  // at the right edge
    EXPECT_EQ(in_window(right).bottom(), status_bar_top - 1);
    EXPECT_GE(grid_panel->width(), 625);
    EXPECT_LE(in_window(grid_panel).right(), in_window(right).left());
    // The 15 is the height of the empty strip between the canvas and the grid.
    EXPECT_GE(in_window(grid_panel).top(), in_window(find("CanvasBox")).bottom() + 15);
    EXPECT_LE(in_window(grid_panel).bottom(), status_bar_top - 1);
}

TEST_F(ShellFixture, MenuBarHasItsEntriesInOrder) {
    const std::vector<std::pair<QString, std::vector<QString>>> expected = {
        {"File",
         {"Open exported CFX", "Open exported QuantStudio/StepOne", "Open exported AriaMx",
          "Open exported RDML", "Open instrument run (.eds)", "Reset everything",
          "Save dntp result", "Open dntp file", "Open recent", "Export Results", "Export RDML",
          "Quit"}},
        {"Edit", {"Undo", "Redo"}},
        {"Easy calibration",
         {"Save calibration setup", "Import calibration setup", "Use the file's standards"}},
        {"Calculate", {"Calculate"}},
        {"View", {"Results table", "Inspect well"}},
        {"Help", {"Help"}},
    };
    const QList<QAction*> menus = app->menubar->actions();
    ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
    for (size_t m = 0; m < expected.size(); ++m) {
        // Compares the text as the user sees it, since the action's own text also carries the
        // ampersand that marks its mnemonic.
        EXPECT_EQ(shown_text(menus[m]), expected[m].first);
        ASSERT_NE(menus[m]->menu(), nullptr);
        std::vector<QString> entries;
        // Separators are left out, so the groups may change as long as the entries keep their
        // order.
        for (QAction* action : menus[m]->menu()->actions())
            if (!action->isSeparator())
                entries.push_back(shown_text(action));
        EXPECT_EQ(entries, expected[m].second);
    }
}

// Every menu opens with Alt and its letter, and no two share a letter; nor do two entries of
// one menu.
TEST_F(ShellFixture, MenusAndEntriesHaveDistinctMnemonics) {
    auto expect_distinct_mnemonics = [](const QList<QAction*>& actions) {
        // Begins empty for each list passed in: a letter may serve in two different menus but not
        // twice in one.
        std::set<QKeySequence> seen;
        for (const QAction* action : actions) {
            if (action->isSeparator())
                continue;
            // Gives Alt and the letter after the ampersand, or an empty sequence when the text has
            // none.
            const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
            EXPECT_FALSE(mnemonic.isEmpty()) << action->text().toStdString();
            // insert reports false in second when the key is already there, which is how a
            // repeated letter is found.
            EXPECT_TRUE(seen.insert(mnemonic).second) << action->text().toStdString();
        }
    };
    expect_distinct_mnemonics(app->menubar->actions());
    EXPECT_EQ(QKeySequence::mnemonic(app->menubar->actions().front()->text()),
              QKeySequence(Qt::ALT | Qt::Key_F));
    for (const QAction* top : app->menubar->actions())
        expect_distinct_mnemonics(top->menu()->actions());
}

// The platform's standard keys and the program's own: pressed in the main window, each runs
// its entry.
TEST_F(ShellFixture, ShortcutsRunTheirEntries) {
    agreement(*app);
    // Shortcuts reach only an active window, and activation may take a moment, so the test waits
    // for it before sending keys.
    app->program_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->program_window));
    // Each key is recognised by the filter of the file dialog its entry opens, so a key bound to
    // the wrong entry shows up as a different filter.
    const std::pair<QKeySequence, const char*> keys[] = {
        {QKeySequence(QKeySequence::Open), "dNTP files (*.dntp)"},
        {QKeySequence(QKeySequence::Save), "dNTP (*.dntp);;All Files (*.*)"},
        {QKeySequence("Ctrl+E"), "Excel file (*.xlsx);;All Files (*.*)"},
    };
    for (const auto& [key, filter] : keys) {
        // Emptied before each key, so the comparison also fails when a key opens no dialog or more
        // than one.
        dialogs.filters.clear();
        QTest::keySequence(app->program_window, key);
        EXPECT_EQ(dialogs.filters, std::vector<std::string>{filter})
            << key.toString().toStdString();
    }
    // Calculate opens no file dialog, so its run shows in the repaint count, taken relative to
    // what came before.
    const int repaints = dialogs.repaints;
    QTest::keySequence(app->program_window, QKeySequence("F5"));
    EXPECT_EQ(dialogs.repaints, repaints + 1);  // Calculate ran
    // Only the binding is compared, as pressing the key would quit. On a platform without a
    // standard quit key both sides are empty.
    EXPECT_EQ(menu_entry("File", "Quit")->shortcut(), QKeySequence(QKeySequence::Quit));
}

TEST_F(ShellFixture, InstructionsSitAtTheirGridCells) {
    // The tuples give the column first, while itemAtPosition below takes the row first.
    const std::vector<std::tuple<int, int, QString>> expected = {
        {0, 0, "1. Open your file"},
        {0, 1, "2. Give the cycle length in the pop-up window"},
        {0, 3, "3. Select your calibration wells"},
        {0, 4, "4. Fill the calibration amounts (pmol), click on:"},
        {1, 4, QString::fromUtf8("\u270E")},
        {0, 5, "5. Calculate"},
        {0, 6, "6. Deselect the outlier calibration points"},
        {0, 7, "7. Export your results to Excel"},
    };
    auto* grid = qobject_cast<QGridLayout*>(find("RightPanel")->layout());
    ASSERT_NE(grid, nullptr);
    // With the count equal and each place checked, no further item can sit in the panel unnoticed.
    EXPECT_EQ(grid->count(), static_cast<int>(expected.size()));
    for (const auto& [column, row, text] : expected) {
        QLayoutItem* item = grid->itemAtPosition(row, column);
        ASSERT_NE(item, nullptr) << text.toStdString();
        EXPECT_EQ(text_of(item->widget()), text);
        EXPECT_TRUE(item->alignment() & Qt::AlignLeft);
    }
    EXPECT_EQ(grid->itemAtPosition(4, 1)->widget()->font().pointSize(), 20);
}

TEST_F(ShellFixture, LegendRowsExplainTheCellColours) {
    struct Row {
        int row;
        QString swatch;
        const char* colour;  // nullptr: none set
        bool bordered;
        QString label;
    };
    // Rows 7 and 8 are one entry whose label, "Could not determine", is split over two lines; the
    // second has an empty swatch.
    const std::vector<Row> expected = {
        {4, "       ", kOrange, true, "Calibration"},  {5, "       ", kWhite, true, "Samples"},
        {6, "       ", kGrey, true, "Outlier calib."}, {7, " x ", nullptr, false, "Could not"},
        {8, "", nullptr, false, "determine"},
    };
    auto* grid = qobject_cast<QGridLayout*>(find("LayoutLayout")->layout());
    ASSERT_NE(grid, nullptr);
    for (const Row& row : expected) {
        SCOPED_TRACE(row.row);
        // Spacer, swatch and label are 35, 35 and 100 wide, together the 170 of the legend. All
        // three are looked up here first, because the code below uses them without a check.
        for (int column : {3, 4, 5}) {
            ASSERT_NE(grid->itemAtPosition(row.row, column), nullptr);
            EXPECT_EQ(grid->itemAtPosition(row.row, column)->widget()->height(), 25);
        }
        QWidget* spacer = grid->itemAtPosition(row.row, 3)->widget();
        QWidget* swatch = grid->itemAtPosition(row.row, 4)->widget();
        QWidget* label = grid->itemAtPosition(row.row, 5)->widget();
        EXPECT_EQ(spacer->width(), 35);
        EXPECT_EQ(swatch->width(), 35);
        EXPECT_EQ(label->width(), 100);
        EXPECT_EQ(text_of(swatch), row.swatch);
        EXPECT_EQ(text_of(label), row.label);
        EXPECT_EQ(swatch->styleSheet().contains("border"), row.bordered);
        if (row.colour) {
            // Grabbed at the middle of the 35 pixels and a little below the top edge, so that the
            // fill is read and not the border.
            EXPECT_EQ(swatch->grab().toImage().pixelColor(17, 3), QColor(row.colour));
        }
    }
}

// Help opens the guide in a window of its own; the main window stays as it was.
TEST_F(ShellFixture, HelpOpensTheGuideAndChangesNothingElse) {
    agreement(*app);
    QCoreApplication::processEvents();
    // Taken after the pending events have run; a layout still to come would make the later picture
    // differ for reasons unrelated to Help.
    const QImage before = app->program_window->grab().toImage();
    menu_entry("Help", "Help")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(app->program_window->grab().toImage(), before);
    std::vector<QWidget*> shown = visible_windows();
    // Qt promises no order for its top-level widgets, so both lists are sorted by pointer before
    // they are compared.
    std::sort(shown.begin(), shown.end());
    std::vector<QWidget*> expected = {app->program_window, app->help_window};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(dialogs.repaints, 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ShellFixture, ResetClearsTheAnalysisTheGridAndBothPanels) {
    agreement(*app);
    FitterProgram& program = app->program;
    Series curve;
    curve.x = {0, 1};
    curve.y = {0, 1};
    // Both panels need a curve first, or their being empty after the reset would prove nothing.
    program.ax.series.push_back(curve);
    program.ax.title = "curves";
    program.ax2.series.push_back(curve);
    program.calib_all["B3"] = 2.5;
    set_role(2, 3, Role::Calibration);
    set_text(2, 3, "2.5");
    set_role(2, 4, Role::LeftOut);
    // A coloured header: the reset must turn it white but leave its letter E, while the text of B3
    // goes.
    set_role(5, 0, Role::Calibration);

    menu_entry("File", "Reset everything")->trigger();

    EXPECT_TRUE(program.ax.empty());
    EXPECT_TRUE(program.ax2.empty());
    EXPECT_TRUE(program.calib_all.empty());
    // The whole reset costs one repaint, and the preparation above must have caused none.
    EXPECT_EQ(dialogs.repaints, 1);
    for (int row = 0; row < kGridRows; ++row)
        for (int column = 0; column < kGridColumns; ++column)
            EXPECT_EQ(button_colour(*app, row, column), kWhite) << column << "," << row;
    EXPECT_EQ(cell(2, 3)->text(), "");
    EXPECT_EQ(cell(5, 0)->text(), "E");
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(app->program_window->isVisible());
}

TEST_F(ShellFixture, FailureEscapingAHandlerIsShownAsError) {
    // Qt's event loop is no place for an exception to pass through, so run_step catches it, shows
    // its text and returns false to say that the step failed.
    EXPECT_FALSE(app->run_step([] { throw Failure("the file holds no readings"); }));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_EQ(dialogs.messages[0].text, "the file holds no readings");
}

// Runs the event loop until the action ends it; a timer stops a loop nothing ends.
int exit_code_of_loop_after(const std::function<void()>& action) {
    // The setting belongs to the application, which outlives this call, so it is kept and put back
    // at the end.
    const bool quit_on_last = QApplication::quitOnLastWindowClosed();
    // Left on, Qt would itself end the loop with code 0 when the last window closes, and the tests
    // would pass even if the program did nothing.
    QApplication::setQuitOnLastWindowClosed(false);  // the program's own handling counts
    QTimer guard;
    guard.setSingleShot(true);
    // Ends a stuck loop with 1, which differs from the 0 the tests expect, so a window that does
    // not end the program fails the test after three seconds instead of hanging it.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(3000);
    // Queued, so that the action runs inside the loop: a request to exit made before exec would
    // have no effect.
    QTimer::singleShot(0, action);
    const int code = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(quit_on_last);
    return code;
}

TEST_F(ShellFixture, ClosingTheMainWindowEndsTheProgram) {
    // Agreeing hides the start window, so the main window is the one left to close.
    agreement(*app);
    EXPECT_EQ(exit_code_of_loop_after([&] { app->program_window->close(); }), 0);
}

TEST_F(ShellFixture, ClosingTheStartWindowEndsTheProgram) {
    // The terms have not been accepted here and the main window is still hidden, so the program
    // must not live on without a visible window.
    EXPECT_EQ(exit_code_of_loop_after([&] { app->gatc->close(); }), 0);
}

}  // namespace
}  // namespace tavrell
