// File and "Easy calibration" menu entries that write and read files.
#pragma once

#include <string>

namespace tavrell {

struct App;

void save_file(App& app);   // "Save dntp result"
void open_dntp(App& app);   // "Open dntp file"
void save_cal(App& app);    // "Save calibration setup"
void import_cal(App& app);  // "Import calibration setup"

// Opening a file already chosen (dropped on the window, or from the recent files).
void open_dntp_file(App& app, const std::string& path);
void import_cal_file(App& app, const std::string& path);

}  // namespace tavrell
