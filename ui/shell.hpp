// The application shell: the start and main windows and the shell's own handlers.
#pragma once

#include <string>

#include "ui/widget_helpers.hpp"

namespace tavrell {

struct App;

// The web address of the project's page, shown and opened by the start window.
inline constexpr const char* kProjectUrl = "https://tavrell.example.org";

// The optional logo of the start window, looked up in the working directory.
inline constexpr const char* kLogoFile = "Tavrell_v2.png";

// Builds the start window app.gatc (hidden until build_app shows it).
void build_start_window(App& app);
// Builds the main window app.program_window, hidden: menu bar, canvas, instructions, plate
// grid and legend.
void build_main_window(App& app);

void agreement(App& app);               // hides the start window, shows the main window
void callback(const std::string& url);  // opens the url in the default browser
void reset(App& app);                   // File > "Reset everything"

}  // namespace tavrell
