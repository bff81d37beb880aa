// The plate grid's state, cell by cell: what each cell stands for and what it shows. It is
// the grid's only state: the grid handlers change it (and the engine's fields), and the
// grid's widgets are painted from it after every change. It holds no widget, so it can be
// copied and put back whole.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/plate_format.hpp"

namespace tavrell {

// The grid of the 96-well plate: a header row and a header column besides the wells.
inline constexpr int kGridRows = kPlate96.rows() + 1;
inline constexpr int kGridColumns = kPlate96.columns() + 1;

// What a cell stands for. A well: a sample (white), a calibration well (orange), or a
// calibration well left out of the line (grey). A header: Calibration while its whole row
// or column is selected (orange), else Sample (white). The pencil cell stays a Sample.
enum class Role { Sample, Calibration, LeftOut };

struct CellState {
    Role role = Role::Sample;
    std::string text;         // the button's text
    std::string box_text;     // the amount box's text
    bool box_marked = false;  // the amount box in the calibration colour (set by the pencil)
    bool shows_box = false;   // the amount box shown in place of the button
    bool operator==(const CellState&) const = default;
};

// A value per cell of the grid, [row][column]: row 0 holds the column headers, column 0 the row
// headers, so a plate of R x C wells has R + 1 rows of C + 1 cells.
template <class T>
using GridTable = std::vector<std::vector<T>>;

// A table of the grid's size for the plate, every cell holding value.
template <class T>
GridTable<T> grid_table(const PlateFormat& format, const T& value = T()) {
    return GridTable<T>(format.rows() + 1, std::vector<T>(format.columns() + 1, value));
}

using PlateCells = GridTable<CellState>;

// A text typed as an amount that is neither empty nor a number ("1,5", "abc"): the grid shows
// it as invalid and no calculation uses it.
bool is_unreadable_amount(const std::string& text);

class PlateModel {
  public:
    // Told of every cell that changed, after the change. The grid repaints the cell; others
    // may listen too (a window that marks unsaved work). Opening a file or a reset change
    // cells as well, so such a listener takes the state after them as its new start.
    using Listener = std::function<void(int row, int column)>;

    // Every cell a sample showing its button; the headers and the pencil cell have their
    // start texts (A-H, 1-12, the pencil sign on a 96-well plate).
    explicit PlateModel(const PlateFormat& format = kPlate96);
    PlateModel(const PlateModel&) = delete;
    PlateModel& operator=(const PlateModel&) = delete;

    // Cell (row, column): row 0 holds the column headers, column 0 the row headers.
    const CellState& at(int row, int column) const { return cells_[row][column]; }
    const PlateCells& cells() const { return cells_; }
    const PlateFormat& format() const { return format_; }
    // The grid's size: the plate's rows and columns and one header of each.
    int grid_rows() const { return format_.rows() + 1; }
    int grid_columns() const { return format_.columns() + 1; }

    void set_role(int row, int column, Role role);
    void set_text(int row, int column, std::string text);
    void set_box_text(int row, int column, std::string text);
    void set_box_marked(int row, int column, bool marked);
    void set_shows_box(int row, int column, bool shown);
    // Every cell as given, a table of this grid's size (an abandoned import puts the earlier
    // grid back).
    void set_cells(const PlateCells& cells);

    // Every well a sample with empty texts and an unmarked box, every header unselected; which
    // widget each cell shows stays.
    void clear();
    // Every cell shows its button.
    void show_buttons();

    void on_change(Listener listener) { listeners_.push_back(std::move(listener)); }

    // Another plate: every cell starts afresh in a grid of that plate's size, and the reshape
    // listeners (the grid, which builds its widgets anew) are told. Nothing when the plate
    // is the one shown.
    void set_format(const PlateFormat& format);
    void on_reshape(std::function<void()> listener) {
        reshape_listeners_.push_back(std::move(listener));
    }

  private:
    template <class F>
    void change(int row, int column, F&& edit);

    PlateFormat format_;
    PlateCells cells_;
    std::vector<Listener> listeners_;
    std::vector<std::function<void()>> reshape_listeners_;
};

}  // namespace tavrell
