#include "ui/app.hpp"

#include <QWidget>

#include "render/chart_render.hpp"
#include "ui/import_dialogs.hpp"
#include "ui/shell.hpp"

namespace tavrell {

App::App(Dialogs& d) : dialogs(d) {}

// The grid handlers stop reacting first, so no handler runs on half-destroyed widgets. The
// main window is a window of its own; the pop-ups go with the start window, their parent.
App::~App() {
    ButtonBox = nullptr;
    imports.reset();
    delete program_window;
    delete gatc;
}

void App::repaint() {
    dialogs.canvas_repainted();
    if (canvas)
        render_figure(program.fig, *canvas);
}

void App::show_error(const std::string& title, const std::string& text) {
    dialogs.error(program_window, title, text);
}

bool App::run_step(const std::function<void()>& step, QWidget* over) {
    try {
        step();
        return true;
    } catch (const std::exception& failure) {
        dialogs.error(over ? over : program_window, "Error", failure.what());
        return false;
    }
}

std::unique_ptr<App> build_app(Dialogs& dialogs) {
    auto app = std::make_unique<App>(dialogs);
    build_start_window(*app);
    build_import_windows(*app);
    build_main_window(*app);
    app->gatc->show();
    return app;
}

}  // namespace tavrell
