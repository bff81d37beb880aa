#include "ui/import_dialogs.hpp"

#include "ui/app.hpp"

namespace tavrell {

// Not built yet.
void build_import_windows(App& app) { app.imports = std::make_unique<ImportDialogs>(); }
void open_file_CFX(App&) {}
void open_file_AriaMx(App&) {}
void open_file_QuantStudio(App&) {}

}  // namespace tavrell
