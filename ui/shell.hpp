// The application shell's own handlers.
#pragma once

#include <string>

namespace tavrell {

struct App;

// The web address of the project's page, shown and opened by the start window.
inline constexpr const char* kProjectUrl = "https://tavrell.example.org";

void agreement(App& app);                // hides the start window, shows the main window
void callback(const std::string& url);   // opens the url in the default browser
void not_yet();                          // Help: one line on standard output
void reset(App& app);                    // File > "Reset everything"

}  // namespace tavrell
