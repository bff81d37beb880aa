// View > Results table: one row per fitted well (key, result, remark, failure reason, the
// five parameters with their standard errors, chi-square, the model the information
// criterion chose, and the amount's standard error and 95 % interval), in a window of its own. Rows sort by any column; pointing at a row shows
// that well's curve as pointing at its cell does; Ctrl+C copies the selected rows as
// tab-separated text, which pastes into a spreadsheet.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tavrell {

struct App;
struct AnalysisState;

// The header of the table.
const QStringList& results_header();

// One row per fitted well, in fitting order; the texts as copied (numbers in full).
std::vector<QStringList> results_rows(const AnalysisState& state);

// Builds the results window, hidden, as a window of the main window; its rows follow the
// analysis after every change.
void build_results_window(App& app);
void show_results(App& app);

// The selected rows of the results window, in their shown order, as tab-separated lines
// below the header; what Ctrl+C copies.
QString selected_results_text(const App& app);

}  // namespace tavrell
