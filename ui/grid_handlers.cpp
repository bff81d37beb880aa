#include "ui/grid_handlers.hpp"

#include <QLineEdit>
#include <optional>
#include <string>

#include "engine/calibration_amount.hpp"
#include "engine/calibration_wells.hpp"
#include "engine/core_program.hpp"
#include "engine/number_text.hpp"
#include "ui/app.hpp"
#include "ui/plate_grid.hpp"
#include "ui/wait_cursor.hpp"

namespace tavrell {

namespace {

// Cells are (row, column) as in the plate model: row 0 holds the column headers, column 0
// the row headers.
bool is_well(int row, int column) {
    return row > 0 && column > 0;
}

bool ready(const App& app) {
    return app.program.is_calibration_ready;
}

const CellState& cell(const App& app, int row, int column) {
    return app.plate.at(row, column);
}

bool has_role(const App& app, int row, int column, Role role) {
    return cell(app, row, column).role == role;
}

// The amount a cell text stands for, when it reads as a number; a typed amount is a real.
std::optional<Number> amount_of(const std::string& text) {
    if (const auto value = read_number(text))
        return Number(*value);
    return std::nullopt;
}

std::optional<Number> shown_amount(const App& app, int row, int column) {
    return amount_of(cell(app, row, column).text);
}

// A well marked for the calibration; before the first calculation its text is left alone.
void select_well(App& app, int row, int column) {
    app.plate.set_role(row, column, Role::Calibration);
    if (ready(app))
        app.plate.set_text(row, column, {});
}

// The cell leaves the grid's calibration: white, empty texts, back to its button (the pencil
// swaps orange cells only, so it could not bring the button back later).
void clear_well_cell(App& app, int row, int column) {
    PlateModel& plate = app.plate;
    plate.set_role(row, column, Role::Sample);
    plate.set_box_marked(row, column, false);
    plate.set_text(row, column, {});
    plate.set_box_text(row, column, {});
    plate.set_shows_box(row, column, false);
}

// The well key of a cell, on the grid's plate.
std::string key_of(const App& app, int row, int column) {
    return app.plate.format().key(row, column);
}

// The well stops being a calibration well, in the analysis and on the grid.
void remove_well(App& app, int row, int column) {
    remove_from_calibration(app.program, key_of(app, row, column));
    clear_well_cell(app, row, column);
}

// Grey back to orange: the well leaves the user's exclusions and takes its shown amount.
void take_back_well(App& app, int row, int column) {
    app.plate.set_role(row, column, Role::Calibration);
    take_back(app.program, key_of(app, row, column), shown_amount(app, row, column));
    recalc(app);
}

// Orange to grey: the user's outlier, left out of the next calibration line.
void exclude_well(App& app, int row, int column) {
    app.plate.set_role(row, column, Role::LeftOut);
    exclude(app.program, key_of(app, row, column), shown_amount(app, row, column));
    recalc(app);
}

// What an exclusion or a take-back did, in the status bar: "A4 excluded from the calibration
// line: 4 wells in the line, R² = 0.998".
void tell_line_change(App& app, int row, int column, int failures_before) {
    const FitterProgram& p = app.program;
    const std::string key = index_to_keys(row, column);
    std::string text = key;
    if (has_role(app, row, column, Role::Calibration))
        text += " taken back into the calibration line";
    else if (p.zero.contains(key))
        text += " taken back, but a check rejected it again";
    else
        text += " excluded from the calibration line";
    if (app.failures != failures_before)
        text += "; the calculation failed";
    else if (p.is_calibration_ready && p.R2)
        text += ": " + std::to_string(p.x_pmol.size()) +
                " wells in the line, R\u00B2 = " + fixed_text(p.R2->value, 3);
    app.show_status(text);
}

// "column 3", "row B": what a header selects.
std::string header_name(int row, int column) {
    return row == 0 ? "column " + std::to_string(column) : "row " + PlateFormat::row_name(row);
}

void header_clicked(App& app, int row, int column) {
    const bool selects = has_role(app, row, column, Role::Sample);
    app.name_step((selects ? "Select " : "Deselect ") + header_name(row, column));
    if (selects) {
        app.plate.set_role(row, column, Role::Calibration);
        for (const auto& [r, c] : header_wells(app.plate.format(), row, column))
            select_well(app, r, c);
    } else {
        app.plate.set_role(row, column, Role::Sample);
        for (const auto& [r, c] : header_wells(app.plate.format(), row, column))
            remove_well(app, r, c);
    }
}

// Every well cell, row by row.
template <class F>
void for_each_well(const App& app, F&& f) {
    const PlateFormat& plate = app.plate.format();
    for (int row = 1; row <= plate.rows(); ++row)
        for (int column = 1; column <= plate.columns(); ++column)
            f(row, column);
}

// Orange cells swap between their button and their amount box; after amount entry has
// ended, a completed calculation is redone with the new amounts.
void pencil_clicked(App& app) {
    app.name_step("Amount entry");
    std::optional<std::pair<int, int>> last;
    for_each_well(app, [&](int row, int column) {
        if (!has_role(app, row, column, Role::Calibration))
            return;
        app.plate.set_box_marked(row, column, true);
        app.plate.set_shows_box(row, column, !cell(app, row, column).shows_box);
        last = {row, column};
    });
    if (last && ready(app) && !cell(app, last->first, last->second).shows_box)
        recalc(app);
}

void well_clicked(App& app, int row, int column) {
    const std::string key = key_of(app, row, column);
    switch (cell(app, row, column).role) {
        case Role::Sample:
            app.name_step("Mark " + key);
            select_well(app, row, column);
            break;
        case Role::Calibration:
            app.name_step("Unmark " + key);
            remove_well(app, row, column);
            if (ready(app))
                recalc(app);
            break;
        case Role::LeftOut: {
            app.name_step("Take back " + key);
            const int failures = app.failures;
            take_back_well(app, row, column);
            tell_line_change(app, row, column, failures);
            break;
        }
    }
}

// Shows what the engine now holds: calibration wells their amount, left-out ones grey,
// those in the line orange, every other well its result. A well the calculation dropped
// from the calibration (it has no data) leaves the grid's calibration too.
void refresh_well(App& app, int row, int column, const OrderedMap<Number>& calibration_before) {
    const FitterProgram& p = app.program;
    const std::string key = key_of(app, row, column);
    if (const auto known = p.calib_all.find(key); known != p.calib_all.end()) {
        app.plate.set_text(row, column, number_text(known->second));
        if (p.zero.contains(key) || p.outer.contains(key))
            app.plate.set_role(row, column, Role::LeftOut);
        else if (p.calib_eff.contains(key))
            app.plate.set_role(row, column, Role::Calibration);
        if (!has_role(app, row, column, Role::Calibration))
            app.plate.set_shows_box(row, column, false);
    } else if (calibration_before.contains(key) && has_role(app, row, column, Role::Calibration)) {
        clear_well_cell(app, row, column);
    } else if (const auto result = p.result.find(key); result != p.result.end()) {
        app.plate.set_text(row, column, result_text(result->second));
    }
}

}  // namespace

// A calibration well whose typed amount is not a number stops the calculation: it would use
// an older amount, or take the well for a sample, without a word.
void check_amount_texts(const App& app) {
    for_each_well(app, [&](int row, int column) {
        const CellState& c = cell(app, row, column);
        if (c.role != Role::Sample && is_unreadable_amount(c.box_text))
            throw Failure("The amount of " + key_of(app, row, column) + " is not a number: '" +
                          c.box_text + "'");
        if (const auto amount = read_number(c.box_text); c.role != Role::Sample && amount)
            check_amount(key_of(app, row, column), *amount);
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
    for_each_well(app,
                  [&](int row, int column) { refresh_well(app, row, column, calibration_before); });
}

void button_click_handler(App& app, int row, int column) {
    if (column == 0 && row == 0)
        pencil_clicked(app);
    else if (!is_well(row, column))
        header_clicked(app, row, column);
    else
        well_clicked(app, row, column);
}

void outlier_remover(App& app, int row, int column) {
    if (!is_well(row, column) || !ready(app))
        return;
    const int failures = app.failures;
    const std::string key = key_of(app, row, column);
    if (has_role(app, row, column, Role::Calibration)) {
        app.name_step("Exclude " + key);
        exclude_well(app, row, column);
    } else if (has_role(app, row, column, Role::LeftOut)) {
        app.name_step("Take back " + key);
        take_back_well(app, row, column);
    } else {
        return;
    }
    tell_line_change(app, row, column, failures);
}

void text_change_handler(App& app, int row, int column) {
    if (!is_well(row, column))
        return;
    const std::string text = app.textboxes[row][column]->text().toStdString();
    app.name_step("Amount of " + key_of(app, row, column), true);  // typing merges per well
    app.plate.set_box_text(row, column, text);
    app.plate.set_text(row, column, text);
    if (const auto amount = amount_of(text))
        set_amount(app.program, key_of(app, row, column), *amount);
}

void show_fit(App& app, int row, int column) {
    if (!is_well(row, column)) {
        restore_fit(app);
        return;
    }
    FitterProgram& p = app.program;
    const std::string key = key_of(app, row, column);
    p.clear_subplot(1);
    p.draw_curve(p.ax, key);
    app.repaint();
    if (has_role(app, row, column, Role::Calibration) && !cell(app, row, column).text.empty() &&
        ready(app)) {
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
    for_each_well(app,
                  [&](int row, int column) { p.draw_curve(p.ax, key_of(app, row, column)); });
    app.repaint();
}

}  // namespace tavrell
