#include "ui/export_menu.hpp"

#include "ui/app.hpp"

namespace tavrell {

// Not built yet.
void export_(App&) {}

}  // namespace tavrell
