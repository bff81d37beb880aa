// The plate grid: 9 x 13 cells in ButtonBox standing for the 96-well plate.
#pragma once

#include <optional>
#include <string>
#include <utility>

class QPushButton;
class QLineEdit;
class QWidget;

namespace tavrell {

struct App;

// Builds the 117 cells into app.ButtonBox and binds their events to the grid handlers.
void build_plate_grid(App& app);

// The cell (column, row) of a button or amount box of the grid, found from the grid
// position of the cell box that holds it; nothing for any other widget.
std::optional<std::pair<int, int>> grid_cell_of(const App& app, const QWidget& widget);

// Returns every cell's colours and texts to their start.
void button_clear(App& app);

// Colour of a cell's button as last set ("white", "#FFA500", "#C0C0C0").
std::string button_colour(const App& app, int column, int row);
void set_button_colour(App& app, int column, int row, const std::string& colour);
void set_box_colour(App& app, int column, int row, const std::string& colour);
std::string box_colour(const App& app, int column, int row);

}  // namespace tavrell
