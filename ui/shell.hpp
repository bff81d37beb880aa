// The application shell: the start and main windows and the shell's own handlers.
#pragma once

#include <functional>
#include <string>

class QEvent;
class QFont;
class QWidget;

namespace tavrell {

struct App;

// The web address of the project's page, shown and opened by the start window.
inline constexpr const char* kProjectUrl = "https://tavrell.example.org";

// Optional resource files, looked up in the working directory.
inline constexpr const char* kIconFile = "tavrell_mini_icon.ico";
inline constexpr const char* kLogoFile = "Tavrell_v2.png";

// Builds the start window app.gatc (hidden until build_app shows it).
void build_start_window(App& app);
// Builds the main window app.program_window, hidden: menu bar, canvas, instructions, plate
// grid and legend.
void build_main_window(App& app);
// Sets the window icon from kIconFile when that file can be read; otherwise does nothing.
void try_set_window_icon(QWidget& window);

// A window of the main window (help, results table): its own title, size and the program's
// icon, hidden until shown.
QWidget* window_of_main(App& app, const char* name, const char* title, int width, int height);
// Shows a window, raised in front and active.
void show_in_front(QWidget& window);

// Gives a window or box the white background.
void make_white(QWidget& widget);
// The default font at the given size in points.
QFont font_of_size(int points);

// Calls hook for every event the widget receives; the event then goes on as usual.
void on_event(QWidget& widget, std::function<void(QEvent*)> hook);

void agreement(App& app);               // hides the start window, shows the main window
void callback(const std::string& url);  // opens the url in the default browser
void reset(App& app);                   // File > "Reset everything"

}  // namespace tavrell
