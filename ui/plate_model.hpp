// The plate grid's state, cell by cell: what each cell stands for and what it shows. It is
// the grid's only state: the grid handlers change it (and the engine's fields), and the
// grid's widgets are painted from it after every change. It holds no widget, so it can be
// copied and put back whole.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tavrell {

inline constexpr int kGridRows = 9;      // header row + rows A-H
inline constexpr int kGridColumns = 13;  // header column + columns 1-12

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

using PlateCells = std::array<std::array<CellState, kGridColumns>, kGridRows>;  // [row][column]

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
    // start texts (A-H, 1-12, the pencil sign).
    PlateModel();
    PlateModel(const PlateModel&) = delete;
    PlateModel& operator=(const PlateModel&) = delete;

    // Cell (row, column): row 0 holds the column headers, column 0 the row headers.
    const CellState& at(int row, int column) const { return cells_[row][column]; }
    const PlateCells& cells() const { return cells_; }

    void set_role(int row, int column, Role role);
    void set_text(int row, int column, std::string text);
    void set_box_text(int row, int column, std::string text);
    void set_box_marked(int row, int column, bool marked);
    void set_shows_box(int row, int column, bool shown);
    // Every cell as given (an abandoned import puts the earlier grid back).
    void set_cells(const PlateCells& cells);

    // Every well a sample with empty texts and an unmarked box, every header unselected; which
    // widget each cell shows stays.
    void clear();
    // Every cell shows its button.
    void show_buttons();

    void on_change(Listener listener) { listeners_.push_back(std::move(listener)); }

  private:
    template <class F>
    void change(int row, int column, F&& edit);

    PlateCells cells_{};
    std::vector<Listener> listeners_;
};

}  // namespace tavrell
