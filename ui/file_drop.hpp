// Files given to the program other than through its file dialogs: dropped on the main window,
// or chosen from File > "Open recent".
#pragma once

#include <string>
#include <vector>

namespace tavrell {

struct App;

// Opens files by their kind: a .dntp as "Open dntp file" does, a .calib as "Import
// calibration setup", an .xls or .xlsx workbook as the import of the instrument whose layout
// the workbook shows, with the same pop-up as its menu entry. Several files must be the
// exports of one CFX or AriaMx measurement; they go through the more-files loop in the order
// given. Throws a Failure saying why for anything else, before anything changed.
void open_given_files(App& app, const std::vector<std::string>& paths);

// Lets the main window take local files dropped on it and open them as open_given_files does.
void accept_file_drops(App& app);

}  // namespace tavrell
