// The help window and the results table, on the real widgets: the guide explains every failure
// reason and remark; the table's rows follow the analysis, sort, preview a well and copy as
// tab-separated text.
#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "engine/failure_reasons.hpp"
#include "engine/number_text.hpp"
#include "tests/common/test_support.hpp"
#include "tests/engine/load_calibration_plate.hpp"
#include "tests/ui/test_import_fixture.hpp"
#include "ui/help_window.hpp"
#include "ui/results_table.hpp"

namespace tavrell {
namespace {

// Climbs two levels from where test::fixture resolves names, so the lookup depends on how the
// examples and fixture directories lie relative to each other.
std::string example(const std::string& name) {
    return test::fixture("../../examples/" + name);
}

// The helpers read the table through the view's own model, so a row number means the position
// currently displayed. After a sort, the same number can belong to another well.
class HelpAndResults : public test::ImportFixture {
  protected:
    // Found by object name and type. If the widget were renamed, findChild would return null and
    // the other helpers would dereference it.
    QTableView* view() const { return app->results_window->findChild<QTableView*>("results_view"); }
    QAbstractItemModel* rows() const { return view()->model(); }
    QString shown(int row, int column) const {
        return rows()->index(row, column).data().toString();
    }

    // Loads the plate straight into the program, then calculates and opens the table through the
    // menu. A failed ASSERT ends only this helper, not the test that called it.
    void calculate_the_calibration_plate() {
        calibration_plate::load(app->program);
        menu_entry("Calculate", "Calculate")->trigger();
        menu_entry("View", "Results table")->trigger();
        ASSERT_TRUE(app->results_window->isVisible());
    }
};

TEST_F(HelpAndResults, GuideExplainsEveryFailureReasonAndRemark) {
    menu_entry("Help", "Help")->trigger();
    ASSERT_TRUE(app->help_window->isVisible());
    const QString guide = app->help_browser->document()->toPlainText();
    for (const FailureReason& reason : failure_reasons()) {
        QString text;
        // A reason is stored in pieces, while the guide's plain text has no piece boundaries, so
        // the pieces are joined before searching.
        for (const TextRun& run : reason.runs)
            text += run.text;
        // simplified() turns line breaks and repeated spaces into single spaces, so a reason
        // wrapped in the guide still matches.
        EXPECT_TRUE(guide.simplified().contains(text)) << text.toStdString();
    }
    for (const char* remark : {"high fitting error of some parameters", "out of calibration range"})
        EXPECT_TRUE(guide.contains(remark)) << remark;
    for (const char* topic : {"CFX", "AriaMx", "QuantStudio", "Multicomponent Data", "segment",
                              ".dntp", ".calib", "Results table"})
        EXPECT_TRUE(guide.contains(topic)) << topic;
}

// A row per fitted well after a calculation, with the texts of the report.
TEST_F(HelpAndResults, TableHasARowPerWellAfterACalculation) {
    calculate_the_calibration_plate();
    const AnalysisState& s = app->program.state();
    // Must stop the test on a mismatch, because the loop below reads one table row per fitted
    // well.
    ASSERT_EQ(rows()->rowCount(), static_cast<int>(s.double_fitted.size()));
    EXPECT_EQ(rows()->columnCount(), results_header().size());
    // The unsorted table keeps the iteration order of double_fitted, so the counter and the map
    // advance together.
    int row = 0;
    for (const auto& [key, fit] : s.double_fitted) {
        SCOPED_TRACE(key);
        const ResultValue& result = s.result.at(key);
        EXPECT_EQ(shown(row, 0).toStdString(), key);
        EXPECT_EQ(shown(row, 1).toStdString(), result_text(result));
        EXPECT_EQ(shown(row, 2).toStdString(), result_remark(s, key, result));
        EXPECT_EQ(shown(row, 3).toStdString(), failure_reason_text(s, key));
        // Six significant digits shown.
        EXPECT_NEAR(shown(row, 4).toDouble(), fit.params[kA1], 1e-5 * std::abs(fit.params[kA1]));
        // Rounding to six significant digits shifts a value by at most 5 parts in a million,
        // within the relative tolerance of 1e-5. For example, 123456.4 shown as 123456 is off by
        // 0.4, and about 1.2 is allowed.
        EXPECT_NEAR(shown(row, 13).toDouble(), fit.standard_error(kY0),
                    1e-5 * fit.standard_error(kY0));
        EXPECT_NEAR(shown(row, 14).toDouble(), fit.chi_square, 1e-5 * std::abs(fit.chi_square));
        EXPECT_EQ(shown(row, 15), contains(s.Akaike_single, key) ? "single" : "double");
        ++row;
    }
}

TEST_F(HelpAndResults, TableSortsWellsInPlateOrderAndResultsAsNumbers) {
    calculate_the_calibration_plate();
    view()->sortByColumn(0, Qt::AscendingOrder);
    // Rows count from 0, so A1 to A9 fill rows 0 to 8 and B1 follows in row 9.
    EXPECT_EQ(shown(8, 0), "A9");
    EXPECT_EQ(shown(9, 0), "B1");  // not A10 or B10 first, as text would sort
    view()->sortByColumn(1, Qt::AscendingOrder);
    double last = -1e300;
    bool marks = false;
    for (int r = 0; r < rows()->rowCount(); ++r) {
        // Failed wells must form one block at the end: 1.2, 3.4, x, x passes, while 1.2, x, 3.4
        // fails at 3.4.
        if (shown(r, 1) == "x") {
            marks = true;
            continue;
        }
        EXPECT_FALSE(marks) << "an amount after a failure mark in row " << r;
        EXPECT_GE(shown(r, 1).toDouble(), last) << "row " << r;
        last = shown(r, 1).toDouble();
    }
    // Without at least one failed well in the data, the check on their position would prove
    // nothing.
    EXPECT_TRUE(marks);
}

// NaN compares with nothing and a well may have no result: both sort after every number
// instead of leaving the rows in no order.
TEST_F(HelpAndResults, NaNAndMissingResultsSortAfterEveryNumber) {
    // The shared helper is not used here because the covariances must change between loading and
    // calculating.
    calibration_plate::load(app->program);
    auto& fits = app->program.double_fitted;
    const std::string unquantified = std::next(fits.begin(), fits.size() / 2)->first;
    int n = 0;
    // Spoils the wells at positions 3, 10, 17 and so on, spreading the NaN errors across the plate
    // so that sorting has to move them.
    for (auto it = fits.begin(); it != fits.end(); ++it)
        if (n++ % 7 == 3)
            it.value().covariance[kA1][kA1] = std::nan("");
    menu_entry("Calculate", "Calculate")->trigger();
    menu_entry("View", "Results table")->trigger();
    // Comes after Calculate, which fills the results.
    app->program.result.erase(unquantified);
    app->run_step([] {});  // the table follows the change
    const int last = rows()->rowCount() - 1;

    view()->sortByColumn(5, Qt::AscendingOrder);  // se A1: numbers ascending, then inf and nan
    int first_nan = 0;
    // The bound is tested first, so the scan stops at last + 1 when no NaN is shown.
    while (first_nan <= last && !std::isnan(shown(first_nan, 5).toDouble()))
        ++first_nan;
    for (int r = 1; r < first_nan; ++r)
        EXPECT_GE(shown(r, 5).toDouble(), shown(r - 1, 5).toDouble()) << "row " << r;
    // Tests for finite rather than NaN, since an infinite error may also stand in this tail.
    for (int r = first_nan; r <= last; ++r)
        EXPECT_FALSE(std::isfinite(shown(r, 5).toDouble())) << "a number after nan, row " << r;
    view()->sortByColumn(1, Qt::AscendingOrder);
    int first_without = 0;
    while (first_without <= last && !shown(first_without, 1).isEmpty())
        ++first_without;
    bool unquantified_seen = false;
    for (int r = first_without; r <= last; ++r) {
        EXPECT_EQ(shown(r, 1), "") << "a result after a well without one, row " << r;
        unquantified_seen |= shown(r, 0).toStdString() == unquantified;
    }
    // The loop above also passes when no row is blank, so this confirms that the erased well
    // really is in the blank tail.
    EXPECT_TRUE(unquantified_seen);
}

TEST_F(HelpAndResults, CtrlCCopiesTheSelectedRowsAsTabSeparatedText) {
    calculate_the_calibration_plate();
    view()->sortByColumn(0, Qt::DescendingOrder);
    QItemSelectionModel& selection = *view()->selectionModel();
    // Row 2 is selected before row 0, so the copied lines must follow the displayed order and not
    // the order of selection.
    selection.select(rows()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.select(rows()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    app->results_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->results_window));
    view()->setFocus();
    // Emptied so that text left from an earlier copy cannot satisfy the checks.
    QApplication::clipboard()->clear();
    QTest::keySequence(view(), QKeySequence::Copy);
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    ASSERT_EQ(lines.size(), 4);  // header, two rows, and the end of the last line
    EXPECT_EQ(lines[0], results_header().join('\t'));
    // The rows as sorted, each number in full (it reads back as the same double).
    QString first_row, third_row;
    // The expected lines are looked up by well key, because results_rows need not share the order
    // of the sorted view.
    for (const QStringList& texts : results_rows(app->program.state())) {
        if (texts[0] == shown(0, 0))
            first_row = texts.join('\t');
        if (texts[0] == shown(2, 0))
            third_row = texts.join('\t');
    }
    EXPECT_EQ(lines[1], first_row);
    EXPECT_EQ(lines[2], third_row);
    EXPECT_EQ(lines[3], "");
    const FitRecord& fit = app->program.double_fitted.at(shown(0, 0).toStdString());
    // Exact equality is intended: the copied text carries full precision, unlike the rounded cell.
    EXPECT_EQ(lines[1].split('\t')[4].toDouble(), fit.params[kA1]);
}

// The rows follow every fitting run; pointing at a row shows that well's curve alone.
TEST_F(HelpAndResults, TableFollowsTheFittingRunAndPreviewsAWell) {
    dialogs.paths = {example("cfx_plate.xlsx")};
    menu_entry("File", "Open exported CFX")->trigger();
    type(imports.scan_freq_box, "30");
    click(imports.no_CFX);
    ASSERT_EQ(rows()->rowCount(), 96);
    EXPECT_EQ(shown(0, 1), "");  // no result before a calculation

    // Emits the view's signal directly, so the preview does not depend on a real mouse position.
    emit view()->entered(rows()->index(5, 0));
    // Drawing the same well on a blank panel gives the expected series without fixed numbers.
    Panel expected;
    app->program.draw_curve(expected, shown(5, 0).toStdString());
    EXPECT_EQ(app->program.ax.series, expected.series);

    QEvent leave(QEvent::Leave);
    // Sent to the viewport, the child widget of an item view that receives the pointer events.
    QApplication::sendEvent(view()->viewport(), &leave);
    EXPECT_GT(app->program.ax.series.size(), expected.series.size());  // every curve again

    menu_entry("File", "Reset everything")->trigger();
    EXPECT_EQ(rows()->rowCount(), 0);
}

}  // namespace
}  // namespace tavrell
