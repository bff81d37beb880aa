// The import entries of the File menu and their pop-up windows.
#pragma once

namespace tavrell {

struct App;

// The three pop-ups and their bookkeeping; owned by App::imports.
struct ImportDialogs {};

// Creates the pop-ups hidden, as secondary windows of the start window, in the order:
// segment window, CFX cycle-length window, AriaMx cycle-length window.
void build_import_windows(App& app);

void open_file_CFX(App& app);
void open_file_AriaMx(App& app);
void open_file_QuantStudio(App& app);

}  // namespace tavrell
