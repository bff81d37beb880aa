// What the plate grid does when the user clicks, types or points; and recalc.
// Cell (column i, row j): column 0 is the row headers, row 0 the column headers.
#pragma once

namespace tavrell {

struct App;

void recalc(App& app);
void button_click_handler(App& app, int i, int j);
void outlier_remover(App& app, int i, int j);
void text_change_handler(App& app, int i, int j);
void show_fit(App& app, int i, int j);
void restore_calib(App& app, int i, int j);
void restore_fit(App& app);

// Refuses, naming the well and its text, when a calibration well's amount is typed as a text
// that is not a number ("The amount of D3 is not a number: '1,5'"). recalc makes this check
// before it calculates.
void check_amount_texts(const App& app);

}  // namespace tavrell
