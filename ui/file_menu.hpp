// File and "Easy calibration" menu entries that write and read files.
#pragma once

namespace tavrell {

struct App;

void save_file(App& app);   // "Save dntp result"
void open_dntp(App& app);   // "Open dntp file"
void save_cal(App& app);    // "Save calibration setup"
void import_cal(App& app);  // "Import calibration setup"

}  // namespace tavrell
