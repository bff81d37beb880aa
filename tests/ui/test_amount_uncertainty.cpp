// How sure each amount is, on the real widgets: the results table's standard-error and
// interval columns, the grid's tooltip and the calibration warnings in the status bar.
#include <QAbstractItemModel>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "engine/calibration_line.hpp"
#include "engine/failure_reasons.hpp"
#include "tests/engine/load_calibration_plate.hpp"
#include "tests/ui/test_import_fixture.hpp"
#include "ui/results_table.hpp"

namespace tavrell {
namespace {

// Zero-based model columns; the header checks in the first test fail if another column moves them.
constexpr int kSeColumn = 16, kIntervalColumn = 17;

class AmountUncertainty : public test::ImportFixture {
  protected:
    QAbstractItemModel* rows() const {
        return app->results_window->findChild<QTableView*>("results_view")->model();
    }
    QString shown(int row, int column) const {
        return rows()->index(row, column).data().toString();
    }
    QString warnings() const {
        return app->statusbar->findChild<QLabel*>("calibration_warnings")->text();
    }
    void calculate() { menu_entry("Calculate", "Calculate")->trigger(); }
    // The tooltip that pointing at a well's cell shows.
    std::string tooltip(const std::string& key) {
        const auto [row, column] = keys_to_index(key);
        QPushButton* button = cell(row, column);
        // Sending the event directly skips the hover delay and returns once it is handled, so a
        // tooltip set in response can be read straight away.
        QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(button, &event);
        return button->toolTip().toStdString();
    }
    // True for a well that has an amount rather than a mark and is not itself a calibration well.
    // A key without a result makes at() throw, so call this only after calculating.
    bool read_from_line(const std::string& key) const {
        const FitterProgram& p = app->program;
        return !p.result.at(key).is_mark() && p.calib_all.find(key) == p.calib_all.end();
    }
};

TEST_F(AmountUncertainty, TableAndTooltipShowEachAmountsErrorAndInterval) {
    calibration_plate::load(app->program);
    calculate();
    menu_entry("View", "Results table")->trigger();
    const FitterProgram& p = app->program;
    EXPECT_EQ(results_header()[kSeColumn], "se (pmol)");
    EXPECT_EQ(results_header()[kIntervalColumn], "95 % interval (pmol)");
    const auto line = line_statistics(p);
    ASSERT_TRUE(line.has_value());
    // row advances with each entry of double_fitted, so the checks rely on the table listing the
    // wells in that same order.
    int row = 0, with_interval = 0;
    for (const auto& entry : p.double_fitted) {
        const std::string& key = entry.first;
        SCOPED_TRACE(key);
        const auto u = amount_uncertainty(p, *line, key);
        // Must agree both ways: an interval for a well read from the line, none for a mark or a
        // calibration well.
        ASSERT_EQ(u.has_value(), read_from_line(key));
        if (u) {
            ++with_interval;
            // The cell is text and may be rounded. Six significant digits are off by at most 5e-6
            // of the value, so a relative 1e-5 lets that pass for small and large errors alike.
            EXPECT_NEAR(shown(row, kSeColumn).toDouble(), u->se, 1e-5 * u->se);
            EXPECT_EQ(shown(row, kIntervalColumn),
                      QString::number(u->low, 'g', 6) + " – " + QString::number(u->high, 'g', 6));
            EXPECT_EQ(tooltip(key).find(key + ": "), 0u);
            EXPECT_NE(tooltip(key).find(
                          fmt::format(", se {:.4g} pmol, 95 % interval {:.4g} to", u->se, u->low)),
                      std::string::npos)
                << tooltip(key);
        } else {
            EXPECT_EQ(shown(row, kSeColumn), "");
            EXPECT_EQ(shown(row, kIntervalColumn), "");
        }
        // Marks come first: a calibration well that carries a mark is expected to tell why it has
        // no amount, not its known amount.
        if (p.result.at(key).is_mark()) {
            EXPECT_EQ(tooltip(key), key + ": no amount: " + failure_reason_text(p, key));
        } else if (p.calib_all.find(key) != p.calib_all.end()) {
            EXPECT_EQ(tooltip(key).find(key + ": calibration well, known amount "), 0u);
        }
        ++row;
    }
    // Without this count the test would also pass if no well had an interval.
    EXPECT_GT(with_interval, 5);
    EXPECT_EQ(warnings(), "");  // a sound calibration
}

TEST_F(AmountUncertainty, LineOfTwoWellsWarnsAndGivesNoInterval) {
    calibration_plate::load(app->program);
    FitterProgram& p = app->program;
    // Erases from the back until the first two entries remain, before calculating, so that the
    // line has only these to rest on.
    while (p.calib_all.size() > 2)
        p.calib_all.erase(std::prev(p.calib_all.end()));
    p.outer.clear();
    calculate();
    // Two points fix a straight line exactly: 2 - 2 = 0 degrees of freedom leave no scatter to
    // estimate an error from, so the interval column gives a reason instead.
    ASSERT_EQ(p.x_pmol.size(), 2u);
    EXPECT_EQ(warnings(), "The calibration line rests on only 2 calibration wells.");
    menu_entry("View", "Results table")->trigger();
    int row = 0, said = 0;
    for (const auto& entry : p.double_fitted) {
        if (read_from_line(entry.first)) {
            EXPECT_EQ(shown(row, kSeColumn), "");
            EXPECT_EQ(shown(row, kIntervalColumn),
                      "no interval: the line rests on 2 calibration wells only");
            EXPECT_NE(tooltip(entry.first).find("; no interval: the line rests on 2"),
                      std::string::npos);
            ++said;
        }
        ++row;
    }
    EXPECT_GT(said, 0);
}

}  // namespace
}  // namespace tavrell
