// Help > Help: the program's guide (the steps, each instrument's export, the pop-ups, every
// failure reason and remark and what to do about it, the files), a bundled HTML page shown in a
// window of its own.
#pragma once

class QTextBrowser;
class QWidget;

namespace tavrell {

struct App;

// Where the guide is bundled.
inline constexpr const char* kGuideUrl = "qrc:/help/guide.html";

// Builds the help window, hidden, as a window of the main window.
void build_help_window(App& app);
// Shows the help window in front, at the guide's beginning.
void show_help(App& app);

}  // namespace tavrell
