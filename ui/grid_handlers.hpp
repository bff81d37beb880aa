// What the plate grid does when the user clicks, types or points; and recalc.
// Cell (row, column): row 0 holds the column headers, column 0 the row headers.
#pragma once

namespace tavrell {

struct App;

void recalc(App& app);
void button_click_handler(App& app, int row, int column);
void outlier_remover(App& app, int row, int column);
void text_change_handler(App& app, int row, int column);
void show_fit(App& app, int row, int column);
void restore_calib(App& app, int row, int column);
void restore_fit(App& app);

// Refuses, naming the well and its text, when a calibration well's amount is typed as a text
// that is not a number ("The amount of D3 is not a number: '1,5'"). recalc makes this check
// before it calculates.
void check_amount_texts(const App& app);

}  // namespace tavrell
