// The plate grid and the fields for keyboards and screen readers: every grid cell, chart and
// input field has an accessible name (a well button its well key); the arrow keys move through
// the grid (Up/Down by rows, Left/Right by columns), and Return or Space on a cell acts as a
// click. In an amount box Up/Down move to the cell above or below (Left/Right move the cursor).
#pragma once

namespace tavrell {

struct App;

void make_keyboard_accessible(App& app);

}  // namespace tavrell
