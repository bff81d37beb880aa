// View > "Inspect well" on the real widgets: the well under the pointer or the selected results
// row opens in its window, PageUp/PageDown step through the wells, the text follows the
// analysis.
#include <QAbstractItemModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>

#include "engine/failure_reasons.hpp"
#include "ui/chart_canvas.hpp"
#include "tests/ui/grid_fixture.hpp"
#include "ui/well_inspector.hpp"

namespace tavrell {
namespace {

class Inspection : public test::GridFixture {
  protected:
    QWidget* window() const { return inspection_window(*app); }
    QString text() const {
        return window()->findChild<QTextBrowser*>("inspection_text")->toPlainText();
    }
    void inspect() { menu_entry("View", "Inspect well")->trigger(); }
    void key(int k) { QTest::keyClick(window(), static_cast<Qt::Key>(k)); }
    QTableView* table() const {
        return app->results_window->findChild<QTableView*>("results_view");
    }
    // The results-table row of a well.
    QModelIndex row_of(const std::string& key) const {
        QAbstractItemModel* rows = table()->model();
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->index(r, 0).data().toString().toStdString() == key)
                return rows->index(r, 0);
        return {};
    }
};

TEST_F(Inspection, CtrlIOpensTheWellUnderThePointerAndPageKeysStep) {
    calculated_plate();
    enter(well("B1"));
    inspect();
    ASSERT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->windowTitle(), "Well B1 - Tavrell");
    EXPECT_EQ(inspected_key(*app), "B1");
    const QString shown = text();
    EXPECT_TRUE(shown.contains("Double")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf8("70 \u00B1 0.7"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains("AICc"));
    // The fixture's straight readings give no start values: the fitter's line says why.
    EXPECT_TRUE(shown.contains("the fit could not be made again: Well B1: division by zero"));
    EXPECT_TRUE(shown.contains(QString::fromUtf8("Result: 3.0 pmol \u00B1 ")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("pmol (95 %: ")) << shown.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window(); }));
    auto* fits = window()->findChild<ChartCanvas*>("inspection_fits");
    ASSERT_FALSE(fits->panels().empty());
    EXPECT_EQ(fits->panels()[0].title, "Well B1");

    // Wells in the order of the analysis: A1 ... A5, B1, B2, B3.
    key(Qt::Key_PageDown);
    EXPECT_EQ(window()->windowTitle(), "Well B2 - Tavrell");
    key(Qt::Key_PageUp);
    key(Qt::Key_PageUp);
    EXPECT_EQ(window()->windowTitle(), "Well A5 - Tavrell");
    for (int i = 0; i < 10; ++i)
        key(Qt::Key_PageDown);
    EXPECT_EQ(window()->windowTitle(), "Well B3 - Tavrell");  // the last stays
    // The main chart keeps its colours.
    for (const Series& s : app->program.ax.series)
        EXPECT_TRUE(s.color == "lemonchiffon" || s.edge_color == "salmon");
}

TEST_F(Inspection, ResultsRowsOpenOnReturnDoubleClickAndCtrlI) {
    calculated_plate();
    menu_entry("View", "Results table")->trigger();
    table()->setCurrentIndex(row_of("A3"));
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Return);
    EXPECT_EQ(inspected_key(*app), "A3");

    const QModelIndex b2 = row_of("B2");
    const QPoint at = table()->visualRect(b2).center();
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                      at);  // the press a double-click ends
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(inspected_key(*app), "B2");

    table()->selectionModel()->select(
        row_of("A4"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    inspect();
    EXPECT_EQ(inspected_key(*app), "A4");
}

TEST_F(Inspection, WithoutAWellCtrlISaysWhatToDo) {
    calculated_plate();
    inspect();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(app->statusbar->currentMessage().contains("point at it on the grid"));
    EXPECT_TRUE(dialogs.messages.empty());
}

// The window follows the analysis: an exclusion shows in the well's flags at once.
TEST_F(Inspection, TextFollowsTheAnalysis) {
    calculated_plate();
    enter(well("A4"));
    inspect();
    EXPECT_TRUE(text().contains("calibration well in the line, known amount 10.0 pmol"))
        << text().toStdString();
    right_click(well("A4"));
    EXPECT_TRUE(text().contains("calibration well excluded by you, known amount 10.0 pmol"))
        << text().toStdString();
    // A rejected calibration well names its check.
    show_inspection(*app, "A5");
    EXPECT_TRUE(text().contains("calibration well rejected by a check")) << text().toStdString();
    const std::string reason = failure_reason_text(app->program, "A5");
    ASSERT_FALSE(reason.empty());
    EXPECT_TRUE(text().contains(QString::fromStdString("Failure reason: " + reason)));
    menu_entry("File", "Reset everything")->trigger();
    EXPECT_TRUE(text().contains("no readings")) << text().toStdString();
}

TEST_F(Inspection, EscapeClosesTheWindow) {
    calculated_plate();
    show_inspection(*app, "A1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window(); }));
    key(Qt::Key_Escape);
    EXPECT_FALSE(window()->isVisible());
}

}  // namespace
}  // namespace tavrell
