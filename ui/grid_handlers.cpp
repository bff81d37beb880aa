#include "ui/grid_handlers.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <exception>
#include <optional>
#include <string>

#include "engine/core_program.hpp"
#include "engine/number_text.hpp"
#include "ui/app.hpp"
#include "ui/plate_grid.hpp"
#include "ui/wait_cursor.hpp"

namespace tavrell {

namespace {

constexpr int kRows = 8;      // A-H
constexpr int kColumns = 12;  // 1-12

bool is_well(int i, int j) {
    return i > 0 && j > 0;
}

bool ready(const App& app) {
    return app.program.is_calibration_ready;
}

QPushButton& button_of(App& app, int i, int j) {
    return *app.button[j][i];
}

QLineEdit& box_of(App& app, int i, int j) {
    return *app.textboxes[j][i];
}

bool has_colour(const App& app, int i, int j, const char* colour) {
    return button_colour(app, i, j) == colour;
}

bool shows_box(App& app, int i, int j) {
    return !box_of(app, i, j).isHidden();
}

void show_button(App& app, int i, int j) {
    box_of(app, i, j).hide();
    button_of(app, i, j).show();
}

void show_box(App& app, int i, int j) {
    button_of(app, i, j).hide();
    box_of(app, i, j).show();
}

// A cell that is no longer orange goes back to its button: the pencil swaps orange cells
// only, so it could not bring the button back later.
void show_button_unless_orange(App& app, int i, int j) {
    if (!has_colour(app, i, j, kOrange) && shows_box(app, i, j))
        show_button(app, i, j);
}

// The amount a cell text stands for, when it reads as a number; a typed amount is a real.
std::optional<Number> amount_of(const QString& text) {
    if (const auto value = read_number(text.toStdString()))
        return Number(*value);
    return std::nullopt;
}

std::optional<Number> button_amount(App& app, int i, int j) {
    return amount_of(button_of(app, i, j).text());
}

// A well marked for the calibration; before the first calculation its text is left alone.
void select_well(App& app, int i, int j) {
    set_button_colour(app, i, j, kOrange);
    if (ready(app))
        button_of(app, i, j).setText({});
}

// The well stops being a calibration well. It leaves every calibration map, so that no
// earlier exclusion or rejection comes back when it is selected again.
void remove_from_calibration(App& app, int i, int j) {
    set_button_colour(app, i, j, kWhite);
    set_box_colour(app, i, j, kWhite);
    const std::string key = index_to_keys(j, i);
    FitterProgram& p = app.program;
    p.calib_all.erase(key);
    p.calib_eff.erase(key);
    p.zero.erase(key);
    p.outer.erase(key);
    button_of(app, i, j).setText({});
    box_of(app, i, j).setText({});
    show_button_unless_orange(app, i, j);
}

// Grey back to orange: the well leaves the user's exclusions and takes its shown amount.
void take_back(App& app, int i, int j) {
    set_button_colour(app, i, j, kOrange);
    const std::string key = index_to_keys(j, i);
    app.program.outer.erase(key);
    if (const auto amount = button_amount(app, i, j))
        app.program.calib_all[key] = *amount;
    recalc(app);
}

// Orange to grey: the user's outlier, left out of the next calibration line.
void exclude(App& app, int i, int j) {
    set_button_colour(app, i, j, kGrey);
    const std::string key = index_to_keys(j, i);
    app.program.calib_eff.erase(key);
    // The shown amount; a header selection after a calculation empties the texts, and then
    // the well's known amount keeps the user's exclusion from being lost.
    if (const auto amount = button_amount(app, i, j))
        app.program.outer[key] = *amount;
    else if (app.program.calib_all.contains(key))
        app.program.outer[key] = app.program.calib_all.at(key);
    recalc(app);
}

// The well cells in a header's row or column: (i, 0) is column i, (0, j) is row j.
template <class F>
void for_header_wells(int i, int j, F&& f) {
    if (j == 0) {
        for (int row = 1; row <= kRows; ++row)
            f(i, row);
    } else {
        for (int column = 1; column <= kColumns; ++column)
            f(column, j);
    }
}

void header_clicked(App& app, int i, int j) {
    if (has_colour(app, i, j, kWhite)) {
        set_button_colour(app, i, j, kOrange);
        for_header_wells(i, j, [&](int c, int r) { select_well(app, c, r); });
    } else {
        set_button_colour(app, i, j, kWhite);
        for_header_wells(i, j, [&](int c, int r) { remove_from_calibration(app, c, r); });
    }
}

template <class F>
void for_each_well(F&& f) {
    for (int j = 1; j <= kRows; ++j)
        for (int i = 1; i <= kColumns; ++i)
            f(i, j);
}

// Orange cells swap between their button and their amount box; after amount entry has
// ended, a completed calculation is redone with the new amounts.
void pencil_clicked(App& app) {
    std::optional<std::pair<int, int>> last;
    for_each_well([&](int i, int j) {
        if (!has_colour(app, i, j, kOrange))
            return;
        set_box_colour(app, i, j, kOrange);
        if (shows_box(app, i, j))
            show_button(app, i, j);
        else
            show_box(app, i, j);
        last = {i, j};
    });
    if (last && ready(app) && !shows_box(app, last->first, last->second))
        recalc(app);
}

void well_clicked(App& app, int i, int j) {
    if (has_colour(app, i, j, kWhite)) {
        select_well(app, i, j);
    } else if (has_colour(app, i, j, kOrange)) {
        remove_from_calibration(app, i, j);
        if (ready(app))
            recalc(app);
    } else {
        take_back(app, i, j);
    }
}

// Shows what the engine now holds: calibration wells their amount, left-out ones grey,
// those in the line orange, every other well its result.
void refresh_well(App& app, int i, int j) {
    const FitterProgram& p = app.program;
    const std::string key = index_to_keys(j, i);
    QPushButton& button = button_of(app, i, j);
    if (const auto known = p.calib_all.find(key); known != p.calib_all.end()) {
        button.setText(QString::fromStdString(number_text(known->second)));
        if (p.zero.contains(key) || p.outer.contains(key))
            set_button_colour(app, i, j, kGrey);
        else if (p.calib_eff.contains(key))
            set_button_colour(app, i, j, kOrange);
        show_button_unless_orange(app, i, j);
    } else if (const auto result = p.result.find(key); result != p.result.end()) {
        button.setText(QString::fromStdString(result_text(result->second)));
    }
}

}  // namespace

void recalc(App& app) {
    app.run_step([&app] {
        const WaitCursor wait;
        app.program.calib_calc();
    });
    app.repaint();
    for_each_well([&](int i, int j) { refresh_well(app, i, j); });
}

void button_click_handler(App& app, int i, int j) {
    if (i == 0 && j == 0)
        pencil_clicked(app);
    else if (!is_well(i, j))
        header_clicked(app, i, j);
    else
        well_clicked(app, i, j);
}

void outlier_remover(App& app, int i, int j) {
    if (!is_well(i, j) || !ready(app))
        return;
    if (has_colour(app, i, j, kOrange))
        exclude(app, i, j);
    else if (has_colour(app, i, j, kGrey))
        take_back(app, i, j);
}

void text_change_handler(App& app, int i, int j) {
    if (!is_well(i, j))
        return;
    const QString text = box_of(app, i, j).text();
    button_of(app, i, j).setText(text);
    if (const auto amount = amount_of(text))
        app.program.calib_all[index_to_keys(j, i)] = *amount;
}

void show_fit(App& app, int i, int j) {
    if (!is_well(i, j)) {
        restore_fit(app);
        return;
    }
    FitterProgram& p = app.program;
    const std::string key = index_to_keys(j, i);
    p.clear_subplot(1);
    p.draw_curve(p.ax, key);
    app.repaint();
    if (has_colour(app, i, j, kOrange) && !button_of(app, i, j).text().isEmpty() && ready(app)) {
        p.calib_magnifier(key);
        app.repaint();
    }
}

void restore_calib(App& app, int, int) {
    app.program.draw_calib(app.program.ax2);
    app.repaint();
}

void restore_fit(App& app) {
    FitterProgram& p = app.program;
    p.clear_subplot(1);
    for_each_well([&](int i, int j) { p.draw_curve(p.ax, index_to_keys(j, i)); });
    app.repaint();
}

}  // namespace tavrell
