// File > "Export Results": the Excel report; and the way every export is written.
#pragma once

#include <functional>
#include <string>

namespace tavrell {

struct App;

// "Export Results": the report, naming the exports the analysis was read from and their
// timing ("not recorded" for an opened analysis file). "export" is a reserved word.
void export_(App& app);

// Asks for a file with the save dialog (filter and default suffix as Dialogs::save_file takes
// them, and the name it suggests), writes it with `write`, and says in the status bar that
// `what` was written; a file in use by another program shows "Permission denied", any other
// failure "Error".
void export_to_chosen_file(App& app, const std::string& filter, const std::string& suffix,
                           const std::string& what,
                           const std::function<void(const std::string& path)>& write,
                           const std::string& suggested = {});

}  // namespace tavrell
