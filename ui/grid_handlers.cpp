#include "ui/grid_handlers.hpp"

#include "ui/app.hpp"

namespace tavrell {

// Not built yet.
void recalc(App&) {}
void button_click_handler(App&, int, int) {}
void outlier_remover(App&, int, int) {}
void text_change_handler(App&, int, int) {}
void show_fit(App&, int, int) {}
void restore_calib(App&, int, int) {}
void restore_fit(App&) {}

}  // namespace tavrell
