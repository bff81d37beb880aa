// Small helpers every window of the program uses: window creation, showing in front, the
// white background, fonts, event hooks and the optional window icon.
#pragma once

#include <functional>

class QEvent;
class QFont;
class QWidget;

namespace tavrell {

struct App;

// The optional window icon, looked up in the working directory.
inline constexpr const char* kIconFile = "tavrell_mini_icon.ico";

// Sets the window icon from kIconFile when that file can be read; otherwise does nothing.
void try_set_window_icon(QWidget& window);

// A window of the main window (help, results table): its own title, size and the program's
// icon, hidden until shown.
QWidget* window_of_main(App& app, const char* name, const char* title, int width, int height);
// Shows a window, raised in front and active.
void show_in_front(QWidget& window);
// Escape and Ctrl+W (and the platform's close key) close the window.
void close_on_keys(QWidget& window);

// Gives a window or box the white background.
void make_white(QWidget& widget);
// The default font at the given size in points.
QFont font_of_size(int points);

// Calls hook for every event the widget receives; the event then goes on as usual.
void on_event(QWidget& widget, std::function<void(QEvent*)> hook);

}  // namespace tavrell
