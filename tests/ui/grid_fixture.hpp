// The main window on screen with a small fitted plate, and the user's gestures on the grid.
#pragma once

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core_program.hpp"
#include "tests/ui/test_shell_fixture.hpp"
#include "ui/plate_grid.hpp"
#include "ui/shell.hpp"

namespace tavrell::test {

// Wells of the synthetic plate: clean fits (k1 = 0.05, k2 = 0.005, the mean slow rate,
// standard errors of 1 %) whose amplitudes lie on the line A1 = 20 x + 10.
struct PlateWell {
    const char* key;
    double A1;
    double k2;
};

inline constexpr double kAverageK2 = 0.005;
inline const std::vector<PlateWell> kPlate = {
    {"A1", 30, kAverageK2},     // calibration, 1 pmol
    {"A2", 50, kAverageK2},     // calibration, 2 pmol
    {"A3", 90, kAverageK2},     // calibration, 4 pmol
    {"A4", 210, kAverageK2},    // calibration, 10 pmol
    {"A5", 70, 0.048},          // rates too close: rejected as a calibration well
    {"B1", 70, kAverageK2},     // 3 pmol
    {"B2", 256.9, kAverageK2},  // 12.345 pmol
    {"B3", -5, kAverageK2},     // negative amplitude: the failure mark
};
// Calibration wells and the amounts the user types for them.
inline const std::vector<std::pair<const char*, const char*>> kAmounts = {
    {"A1", "1"}, {"A2", "2"}, {"A3", "4"}, {"A4", "10"}, {"A5", "3"}};

class GridFixture : public ShellFixture {
  protected:
    void SetUp() override {
        agreement(*app);
        QCoreApplication::processEvents();
    }

    // A fitted plate written straight into the engine: trace, trimmed trace and fit record
    // per well, every trace rising by 200. As after an import, the undo history starts here.
    void fill_plate() {
        FitterProgram& p = app->program;
        std::vector<double> time;
        for (int n = 0; n <= 10; ++n)
            time.push_back(60.0 * n);
        p.raw["Time"] = time;
        for (const PlateWell& well : kPlate) {
            std::vector<double> readings;
            for (int n = 0; n <= 10; ++n)
                readings.push_back(1000.0 + 20.0 * n);
            p.raw[well.key] = readings;
            p.lag_splitted[well.key] = std::vector<double>(readings.begin() + 3, readings.end());
            FitRecord& fit = p.double_fitted[well.key];
            fit.params = {well.A1, 0.05, 40.0, well.k2, 1000.0};
            for (int i = 0; i < 5; ++i)
                fit.covariance[i][i] = std::pow(0.01 * fit.params[i], 2);
        }
        p.average_k2 = Number(kAverageK2);
        app->start_new_history();
    }

    QPushButton* well(const std::string& key) const {
        const auto [row, column] = keys_to_index(key);
        return cell(row, column);
    }
    QLineEdit* box(const std::string& key) const {
        const auto [row, column] = keys_to_index(key);
        return app->textboxes[row][column];
    }
    std::string colour(const std::string& key) const {
        const auto [row, column] = keys_to_index(key);
        return button_colour(*app, row, column);
    }
    std::string text(const std::string& key) const { return well(key)->text().toStdString(); }
    // Texts put into a well's button or amount box through the plate model.
    void set_well_text(const std::string& key, const std::string& text) {
        const auto [row, column] = keys_to_index(key);
        app->plate.set_text(row, column, text);
    }
    void set_box_text(const std::string& key, const std::string& text) {
        const auto [row, column] = keys_to_index(key);
        app->plate.set_box_text(row, column, text);
    }
    bool shows_box(const std::string& key) const { return !box(key)->isHidden(); }

    void left_click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void right_click(QPushButton* button) { QTest::mouseClick(button, Qt::RightButton); }
    void click(const std::string& key) { left_click(well(key)); }
    void pencil() { left_click(cell(0, 0)); }
    void calculate() { menu_entry("Calculate", "Calculate")->trigger(); }

    void enter(QWidget* widget) {
        const QPointF centre = QRectF(widget->rect()).center();
        QEnterEvent event(centre, centre, widget->mapToGlobal(centre));
        QCoreApplication::sendEvent(widget, &event);
    }
    void leave(QWidget* widget) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &event);
    }

    // Marks the calibration wells and types their amounts as the user does: click each
    // well, pencil, type into each amount box, pencil.
    void mark_calibration() {
        for (const auto& [key, amount] : kAmounts)
            click(key);
        pencil();
        for (const auto& [key, amount] : kAmounts)
            QTest::keyClicks(box(key), amount);
        pencil();
    }

    // The fitted plate, marked and calculated.
    void calculated_plate() {
        fill_plate();
        mark_calibration();
        calculate();
        ASSERT_TRUE(dialogs.messages.empty());
        ASSERT_TRUE(app->program.is_calibration_ready);
    }
};

}  // namespace tavrell::test
