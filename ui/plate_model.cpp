/*
 * Keeps the grid's cells and turns edits into notifications. Edits to single cells, and the loops
 * over the whole grid, go through change, which compares the cell before and after and calls the
 * listeners only on a difference. set_format instead replaces the whole table and tells the
 * reshape listeners, without a call per cell. Listeners run at once, in the order they were added,
 * and find the new state in place.
 */
#include "ui/plate_model.hpp"

#include <stdexcept>
#include <utility>

#include "engine/number_text.hpp"

namespace tavrell {

namespace {

std::string start_text(int row, int column) {
    // The corner is tested first, since the next test would give it the text "0".
    if (column == 0 && row == 0)
        return "\u270E";
    if (row == 0)
        return std::to_string(column);
    if (column == 0)
        return PlateFormat::row_name(row);
    return {};
}

bool is_well(int row, int column) {
    return row > 0 && column > 0;
}

PlateCells start_cells(const PlateFormat& format) {
    PlateCells cells = grid_table<CellState>(format);
    // The bounds are inclusive because row 0 and column 0 are headers: 8 x 12 wells fill 9 x 13
    // cells.
    for (int row = 0; row <= format.rows(); ++row)
        for (int column = 0; column <= format.columns(); ++column)
            cells[row][column].text = start_text(row, column);
    return cells;
}

}  // namespace

bool is_unreadable_amount(const std::string& text) {
    return !text.empty() && !read_number(text);
}

PlateModel::PlateModel(const PlateFormat& format) : format_(format), cells_(start_cells(format)) {}

void PlateModel::set_format(const PlateFormat& format) {
    // Rebuilding the table for the same plate would wipe its roles and typed amounts.
    if (format == format_)
        return;
    format_ = format;
    cells_ = start_cells(format);
    // Format and cells are both replaced by now, so a listener can build from grid_rows and at.
    for (const auto& listener : reshape_listeners_)
        listener();
}

// Applies edit to the cell and tells the listeners when it changed anything.
template <class F>
void PlateModel::change(int row, int column, F&& edit) {
    CellState& cell = cells_[row][column];
    const CellState before = cell;
    edit(cell);
    if (cell == before)
        return;
    for (const Listener& listener : listeners_)
        listener(row, column);
}

void PlateModel::set_role(int row, int column, Role role) {
    change(row, column, [&](CellState& c) { c.role = role; });
}

void PlateModel::set_text(int row, int column, std::string text) {
    change(row, column, [&](CellState& c) { c.text = std::move(text); });
}

void PlateModel::set_box_text(int row, int column, std::string text) {
    change(row, column, [&](CellState& c) { c.box_text = std::move(text); });
}

void PlateModel::set_box_marked(int row, int column, bool marked) {
    change(row, column, [&](CellState& c) { c.box_marked = marked; });
}

void PlateModel::set_shows_box(int row, int column, bool shown) {
    change(row, column, [&](CellState& c) { c.shows_box = shown; });
}

void PlateModel::set_cells(const PlateCells& cells) {
    // Checked before the first cell is written, so a refused table changes nothing. Only the first
    // row's length is compared, so the table must be rectangular.
    if (cells.size() != cells_.size() || cells.front().size() != cells_.front().size())
        throw std::invalid_argument("set_cells: a table of another grid's size");
    for (int row = 0; row < grid_rows(); ++row)
        for (int column = 0; column < grid_columns(); ++column)
            change(row, column, [&](CellState& c) { c = cells[row][column]; });
}

void PlateModel::clear() {
    for (int row = 0; row < grid_rows(); ++row) {
        for (int column = 0; column < grid_columns(); ++column) {
            change(row, column, [&](CellState& c) {
                c.role = Role::Sample;
                // A header loses its selection but keeps its label, such as "A" or "1". The return
                // leaves this edit, not the loops. A well's resets share one change, so listeners
                // hear of it at most once.
                if (!is_well(row, column))
                    return;
                c.text.clear();
                c.box_text.clear();
                c.box_marked = false;
            });
        }
    }
}

void PlateModel::show_buttons() {
    for (int row = 0; row < grid_rows(); ++row)
        for (int column = 0; column < grid_columns(); ++column)
            set_shows_box(row, column, false);
}

}  // namespace tavrell
