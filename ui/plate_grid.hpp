// The plate grid: a cell per well of app.plate's plate format, plus a header row and column,
// in ButtonBox (9 x 13 cells for the 96-well plate). The cells' widgets are painted from
// app.plate (ui/plate_model.hpp) whenever a cell of it changes.
#pragma once

#include <optional>
#include <string>
#include <utility>

class QWidget;

namespace tavrell {

struct App;

// Builds the cells into app.ButtonBox, binds their events to the grid handlers and
// paints them from app.plate from then on.
void build_plate_grid(App& app);

// The cell (row, column) of a button or amount box of the grid, found from the grid
// position of the cell box that holds it; nothing for any other widget.
std::optional<std::pair<int, int>> grid_cell_of(const App& app, const QWidget& widget);

// Returns every cell's colours and texts to their start; which widget a cell shows stays.
void button_clear(App& app);
// button_clear, and every cell back to its button: a reset or a new plate ends amount entry.
// The grid takes the loaded plate's shape first.
void reset_grid(App& app);
// The grid takes the shape of the loaded analysis's plate (8 x 12 or 16 x 24 wells, 8 x 12
// when nothing is loaded); a grid of another shape starts afresh.
void show_loaded_plate(App& app);

// The colours a cell's button and amount box are painted in ("white", "#FFA500", "#C0C0C0";
// an amount box whose text is not a number kInvalid), read from the widgets.
std::string button_colour(const App& app, int row, int column);
std::string box_colour(const App& app, int row, int column);

}  // namespace tavrell
