// File and "Easy calibration" menu entries that write and read files.
#pragma once

#include <string>

#include "engine/values.hpp"

namespace tavrell {

struct App;

void save_file(App& app);   // "Save dntp result"
void open_dntp(App& app);   // "Open dntp file"
void save_cal(App& app);    // "Save calibration setup"
void import_cal(App& app);  // "Import calibration setup"

// Before the analysis is replaced or the program ends: when the analysis changed since it
// was last saved or opened, asks whether to save it first (Save / Discard / Cancel). Returns
// whether the caller may go on: not after Cancel, nor when saving was cancelled or failed.
bool save_changes_first(App& app);

// Opening a file already chosen (dropped on the window, or from the recent files).
void open_dntp_file(App& app, const std::string& path);
void import_cal_file(App& app, const std::string& path);
// Makes a layout (well key -> known amount in pmol) the calibration, on the grid too.
void apply_calibration_layout(App& app, const OrderedMap<Number>& layout);

}  // namespace tavrell
