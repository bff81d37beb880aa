// The window that asks which run and dye of an RDML file to read when the file holds several:
// one line per choice naming its run, its dye and the targets read through that dye, the first
// chosen. "Open" reads the chosen one; "Cancel", Escape or the close control read nothing.
// Application-modal and shown with show(), so the event loop goes on while it is up.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;
class QWidget;

namespace tavrell {

struct RunChooser {
    QWidget* window = nullptr;
    QListWidget* choices = nullptr;
    QPushButton* open = nullptr;
    QPushButton* cancel = nullptr;
    std::function<void(std::size_t)> on_open;  // what the import does with the chosen line
};

// Creates the window hidden, as a secondary window of `parent`.
void build_run_chooser(RunChooser& chooser, QWidget* parent);

// Lists the choices, the first chosen, and shows the window; "Open" hides it and calls
// on_open with the chosen line's place.
void show_run_chooser(RunChooser& chooser, const std::vector<std::string>& lines,
                      std::function<void(std::size_t)> on_open);

}  // namespace tavrell
