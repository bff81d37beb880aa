// Small desktop habits on the real widgets: accessible names, arrow keys through the grid,
// close keys of the secondary windows, the preview ending with the results table, the status
// bar after an exclusion, and the names the save dialogs suggest.
#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

#include "engine/number_text.hpp"
#include "tests/common/test_support.hpp"
#include "tests/ui/grid_fixture.hpp"
#include "ui/import_dialogs.hpp"

namespace tavrell {
namespace {

class DesktopAccess : public test::GridFixture {
  protected:
    QTableView* table() const {
        return app->results_window->findChild<QTableView*>("results_view");
    }
    // The window active, not only sharing the main window's activation.
    void activate(QWidget* window) {
        show_in_front(*window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }));
    }
};

TEST_F(DesktopAccess, EveryCellChartAndFieldHasAnAccessibleName) {
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 12; ++column) {
            const QString key = QString::fromStdString(index_to_keys(row, column));
            EXPECT_EQ(cell(row, column)->accessibleName(), key);
            EXPECT_EQ(app->textboxes[row][column]->accessibleName(),
                      "Amount of " + key + " in pmol");
        }
    EXPECT_EQ(cell(0, 3)->accessibleName(), "Column 3");
    EXPECT_EQ(cell(2, 0)->accessibleName(), "Row B");
    EXPECT_EQ(cell(0, 0)->accessibleName(), "Amount entry");
    for (QWidget* named :
         {static_cast<QWidget*>(find("canvas")), static_cast<QWidget*>(app->imports->scan_freq_box),
          static_cast<QWidget*>(app->imports->scan_freq_box_Aria),
          static_cast<QWidget*>(app->imports->scan_freq_box_QS)})
        EXPECT_FALSE(named->accessibleName().isEmpty()) << named->objectName().toStdString();
}

TEST_F(DesktopAccess, ArrowKeysMoveThroughTheGridAndReturnOrSpaceClick) {
    activate(app->program_window);
    well("B3")->setFocus();
    const std::pair<Qt::Key, std::string> moves[] = {
        {Qt::Key_Down, "C3"}, {Qt::Key_Right, "C4"}, {Qt::Key_Up, "B4"}, {Qt::Key_Left, "B3"}};
    for (const auto& [key, to] : moves) {
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(QApplication::focusWidget(), well(to)) << to;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(colour("B3"), kOrange);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(colour("B3"), kWhite);
    // Up from row A reaches the column header; further up the focus stays.
    well("A5")->setFocus();
    QTest::keyClick(well("A5"), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), cell(0, 5));
    QTest::keyClick(cell(0, 5), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), cell(0, 5));
    // A cell that shows its amount box takes the focus in its box.
    click("C5");
    pencil();
    well("B5")->setFocus();
    QTest::keyClick(well("B5"), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), box("C5"));
}

TEST_F(DesktopAccess, EscapeAndCtrlWCloseTheHelpAndResultsWindows) {
    for (QWidget* window : {app->help_window, app->results_window})
        for (const QKeySequence& key :
             {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            activate(window);
            QTest::keySequence(window, key);
            EXPECT_FALSE(window->isVisible())
                << window->objectName().toStdString() << " " << key.toString().toStdString();
        }
}

TEST_F(DesktopAccess, ClosingTheResultsTableEndsItsPreview) {
    calculated_plate();
    leave(app->ButtonBox);  // every curve
    const std::size_t every_curve = app->program.ax.series.size();
    ASSERT_GT(every_curve, 2u);
    menu_entry("View", "Results table")->trigger();
    emit table()->entered(table()->model()->index(1, 0));
    ASSERT_EQ(app->program.ax.series.size(), 2u);  // the one well
    app->results_window->close();
    EXPECT_EQ(app->program.ax.series.size(), every_curve);
}

TEST_F(DesktopAccess, CopiedResultsKeepEveryDigit) {
    calculated_plate();
    menu_entry("View", "Results table")->trigger();
    table()->selectAll();
    activate(app->results_window);
    table()->setFocus();
    QTest::keySequence(table(), QKeySequence::Copy);
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    int checked = 0;
    for (const QString& line : lines.mid(1)) {
        const QStringList cells = line.split('\t');
        if (cells.size() < 2 || cells[1].isEmpty() || cells[1] == "x")
            continue;
        const ResultValue& result = app->program.result.at(cells[0].toStdString());
        EXPECT_EQ(cells[1].toStdString(), number_text(result.amount())) << line.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 3);
    // B2's amount is about 12.345 pmol, which the table shows as 12.3.
    const ResultValue& b2 = app->program.result.at("B2");
    EXPECT_EQ(result_text(b2), "12.3");
    EXPECT_TRUE(QApplication::clipboard()->text().contains(
        QString::fromStdString("B2\t" + number_text(b2.amount()) + "\t")));
}

// The status bar says what an exclusion and a take-back did to the line.
TEST_F(DesktopAccess, StatusBarTellsWhatAnExclusionDid) {
    calculated_plate();
    right_click(well("A4"));
    EXPECT_TRUE(app->statusbar->currentMessage().startsWith(QString::fromUtf8(
        "A4 excluded from the calibration line: 3 wells in the line, R\u00B2 = ")))
        << app->statusbar->currentMessage().toStdString();
    right_click(well("A4"));
    EXPECT_TRUE(app->statusbar->currentMessage().startsWith(
        "A4 taken back into the calibration line: 4 wells in the line"))
        << app->statusbar->currentMessage().toStdString();
    click("A5");  // rejected by a check: grey; a click takes it back, and the check rejects it
    EXPECT_EQ(app->statusbar->currentMessage().left(44),
              "A5 taken back, but a check rejected it again");
}

// Save and Export suggest the export's name, then the analysis file's.
TEST_F(DesktopAccess, SaveDialogsSuggestNamesAfterTheExportOrTheAnalysisFile) {
    const test::TempDir folder;
    menu_entry("File", "Save dntp result")->trigger();
    EXPECT_EQ(dialogs.suggested.back(), "");  // nothing opened yet
    dialogs.paths = {test::fixture("../../examples/cfx_plate.xlsx")};
    menu_entry("File", "Open exported CFX")->trigger();
    QTest::keyClicks(app->imports->scan_freq_box, "30");
    QTest::mouseClick(app->imports->no_CFX, Qt::LeftButton);
    menu_entry("File", "Export Results")->trigger();
    EXPECT_EQ(dialogs.suggested.back(), "cfx_plate-report.xlsx");
    dialogs.paths = {folder.file("run 7.dntp")};
    menu_entry("File", "Save dntp result")->trigger();
    EXPECT_EQ(dialogs.suggested.back(), "cfx_plate.dntp");
    menu_entry("File", "Export Results")->trigger();
    EXPECT_EQ(dialogs.suggested.back(), "run 7-report.xlsx");
    menu_entry("File", "Reset everything")->trigger();
    menu_entry("File", "Export Results")->trigger();
    EXPECT_EQ(dialogs.suggested.back(), "");
}

}  // namespace
}  // namespace tavrell
