// The plate grid: 9 x 13 cells in ButtonBox standing for the 96-well plate.
#pragma once

#include <string>

class QPushButton;
class QLineEdit;

namespace tavrell {

struct App;

// Builds the 117 cells into app.ButtonBox and binds their events to the grid handlers.
void build_plate_grid(App& app);

// Returns every cell's colours and texts to their start.
void button_clear(App& app);

// Colour of a cell's button as last set ("white", "#FFA500", "#C0C0C0").
std::string button_colour(const App& app, int column, int row);
void set_button_colour(App& app, int column, int row, const std::string& colour);
void set_box_colour(App& app, int column, int row, const std::string& colour);
std::string box_colour(const App& app, int column, int row);

}  // namespace tavrell
