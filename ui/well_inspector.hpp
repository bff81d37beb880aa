// View > "Inspect well": one well in a window of its own, titled "Well KEY - Tavrell": every
// reading with the lag phase marked, the double and the single fit with their residuals, the
// parameters with their standard errors, chi-square and the information criteria of both
// models, how the fitter ended, and the well's result, remark, failure reason and flags.
// PageUp and PageDown step to the previous and the next well.
#pragma once

#include <string>

class QWidget;

namespace tavrell {

struct App;

// Builds the window, hidden, as a window of the main window; it follows the analysis while
// shown. Results-table rows open it on double-click or Return.
void build_inspection_window(App& app);

// The menu entry (Ctrl+I): the well under the pointer on the grid, else the selected row of
// the results table; with neither, the status bar says what to do.
void inspect_well(App& app);

// Shows the well in the window, in front.
void show_inspection(App& app, const std::string& key);

// The window, and the well it shows (empty before the first).
QWidget* inspection_window(const App& app);
std::string inspected_key(const App& app);

}  // namespace tavrell
