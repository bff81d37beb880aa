#include "ui/app.hpp"

#include <qcustomplot.h>

#include "engine/chart_render.hpp"
#include "ui/import_dialogs.hpp"

namespace tavrell {

App::App(Dialogs& d) : dialogs(d) {}
App::~App() = default;

void App::repaint() {
    ++repaint_count;
    if (canvas) render_figure(program.fig, *canvas);
}

void App::show_error(const std::string& title, const std::string& text) {
    dialogs.error(program_window, title, text);
}

// Not built yet: the windows come with the application shell.
std::unique_ptr<App> build_app(Dialogs& dialogs) {
    auto app = std::make_unique<App>(dialogs);
    build_import_windows(*app);
    return app;
}

}  // namespace tavrell
