#include "ui/grid_handlers.hpp"

#include <QLineEdit>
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

// Handlers take cell (column i, row j); the plate model is addressed by (row, column).
bool is_well(int i, int j) {
    return i > 0 && j > 0;
}

bool ready(const App& app) {
    return app.program.is_calibration_ready;
}

const CellState& cell(const App& app, int i, int j) {
    return app.plate.at(j, i);
}

bool has_role(const App& app, int i, int j, Role role) {
    return cell(app, i, j).role == role;
}

// The amount a cell text stands for, when it reads as a number; a typed amount is a real.
std::optional<Number> amount_of(const std::string& text) {
    if (const auto value = read_number(text))
        return Number(*value);
    return std::nullopt;
}

std::optional<Number> shown_amount(const App& app, int i, int j) {
    return amount_of(cell(app, i, j).text);
}

// A well marked for the calibration; before the first calculation its text is left alone.
void select_well(App& app, int i, int j) {
    app.plate.set_role(j, i, Role::Calibration);
    if (ready(app))
        app.plate.set_text(j, i, {});
}

// The cell leaves the grid's calibration: white, empty texts, back to its button (the pencil
// swaps orange cells only, so it could not bring the button back later).
void clear_well_cell(App& app, int i, int j) {
    PlateModel& plate = app.plate;
    plate.set_role(j, i, Role::Sample);
    plate.set_box_marked(j, i, false);
    plate.set_text(j, i, {});
    plate.set_box_text(j, i, {});
    plate.set_shows_box(j, i, false);
}

// The well stops being a calibration well. It leaves every calibration map, so that no
// earlier exclusion or rejection comes back when it is selected again.
void remove_from_calibration(App& app, int i, int j) {
    const std::string key = index_to_keys(j, i);
    FitterProgram& p = app.program;
    p.calib_all.erase(key);
    p.calib_eff.erase(key);
    p.zero.erase(key);
    p.outer.erase(key);
    clear_well_cell(app, i, j);
}

// Grey back to orange: the well leaves the user's exclusions and takes its shown amount.
void take_back(App& app, int i, int j) {
    app.plate.set_role(j, i, Role::Calibration);
    const std::string key = index_to_keys(j, i);
    app.program.outer.erase(key);
    if (const auto amount = shown_amount(app, i, j))
        app.program.calib_all[key] = *amount;
    recalc(app);
}

// Orange to grey: the user's outlier, left out of the next calibration line.
void exclude(App& app, int i, int j) {
    app.plate.set_role(j, i, Role::LeftOut);
    const std::string key = index_to_keys(j, i);
    app.program.calib_eff.erase(key);
    // The shown amount; a header selection after a calculation empties the texts, and then
    // the well's known amount keeps the user's exclusion from being lost.
    if (const auto amount = shown_amount(app, i, j))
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
    if (has_role(app, i, j, Role::Sample)) {
        app.plate.set_role(j, i, Role::Calibration);
        for_header_wells(i, j, [&](int c, int r) { select_well(app, c, r); });
    } else {
        app.plate.set_role(j, i, Role::Sample);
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
        if (!has_role(app, i, j, Role::Calibration))
            return;
        app.plate.set_box_marked(j, i, true);
        app.plate.set_shows_box(j, i, !cell(app, i, j).shows_box);
        last = {i, j};
    });
    if (last && ready(app) && !cell(app, last->first, last->second).shows_box)
        recalc(app);
}

void well_clicked(App& app, int i, int j) {
    switch (cell(app, i, j).role) {
        case Role::Sample:
            select_well(app, i, j);
            break;
        case Role::Calibration:
            remove_from_calibration(app, i, j);
            if (ready(app))
                recalc(app);
            break;
        case Role::LeftOut:
            take_back(app, i, j);
            break;
    }
}

// Shows what the engine now holds: calibration wells their amount, left-out ones grey,
// those in the line orange, every other well its result. A well the calculation dropped
// from the calibration (it has no data) leaves the grid's calibration too.
void refresh_well(App& app, int i, int j, const OrderedMap<Number>& calibration_before) {
    const FitterProgram& p = app.program;
    const std::string key = index_to_keys(j, i);
    if (const auto known = p.calib_all.find(key); known != p.calib_all.end()) {
        app.plate.set_text(j, i, number_text(known->second));
        if (p.zero.contains(key) || p.outer.contains(key))
            app.plate.set_role(j, i, Role::LeftOut);
        else if (p.calib_eff.contains(key))
            app.plate.set_role(j, i, Role::Calibration);
        if (!has_role(app, i, j, Role::Calibration))
            app.plate.set_shows_box(j, i, false);
    } else if (calibration_before.contains(key) && has_role(app, i, j, Role::Calibration)) {
        clear_well_cell(app, i, j);
    } else if (const auto result = p.result.find(key); result != p.result.end()) {
        app.plate.set_text(j, i, result_text(result->second));
    }
}

}  // namespace

// A calibration well whose typed amount is not a number stops the calculation: it would use
// an older amount, or take the well for a sample, without a word.
void check_amount_texts(const App& app) {
    for_each_well([&](int i, int j) {
        const CellState& c = cell(app, i, j);
        if (c.role != Role::Sample && is_unreadable_amount(c.box_text))
            throw Failure("The amount of " + index_to_keys(j, i) + " is not a number: '" +
                          c.box_text + "'");
    });
}

void recalc(App& app) {
    if (!app.run_step([&app] { check_amount_texts(app); }))
        return;
    const OrderedMap<Number> calibration_before = app.program.calib_all;
    app.run_step([&app] {
        const WaitCursor wait;
        app.program.calib_calc();
    });
    app.repaint();
    for_each_well([&](int i, int j) { refresh_well(app, i, j, calibration_before); });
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
    if (has_role(app, i, j, Role::Calibration))
        exclude(app, i, j);
    else if (has_role(app, i, j, Role::LeftOut))
        take_back(app, i, j);
}

void text_change_handler(App& app, int i, int j) {
    if (!is_well(i, j))
        return;
    const std::string text = app.textboxes[j][i]->text().toStdString();
    app.plate.set_box_text(j, i, text);
    app.plate.set_text(j, i, text);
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
    if (has_role(app, i, j, Role::Calibration) && !cell(app, i, j).text.empty() && ready(app)) {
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
