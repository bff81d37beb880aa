#include "ui/file_menu.hpp"

#include "ui/app.hpp"

namespace tavrell {

// Not built yet.
void save_file(App&) {}
void open_dntp(App&) {}
void save_cal(App&) {}
void import_cal(App&) {}

}  // namespace tavrell
