#include "ui/app.hpp"

#include <QFileInfo>
#include <QStatusBar>
#include <QWidget>

#include "ui/chart_canvas.hpp"
#include "storage/analysis_file.hpp"
#include "ui/import_dialogs.hpp"
#include "ui/run_files.hpp"
#include "ui/shell.hpp"
#include "ui/undo_history.hpp"

namespace tavrell {

bool same_analysis(const AnalysisState& a, const AnalysisState& b) {
    return a == b || analysis_text(a) == analysis_text(b);
}

App::App(Dialogs& d) : dialogs(d) {
    history = std::make_unique<UndoHistory>(*this);  // takes the whole App as it starts
}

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

void App::show_status(const std::string& text) {
    if (statusbar)
        statusbar->showMessage(QString::fromStdString(text));
}

bool App::run_step(const std::function<void()>& step, QWidget* over) {
    bool completed = true;
    ++step_depth_;
    try {
        step();
    } catch (const std::exception& failure) {
        ++failures;
        dialogs.error(over ? over : program_window, "Error", failure.what());
        completed = false;
    }
    if (--step_depth_ == 0)
        notice_changes();
    return completed;
}

// What follows the analysis first, so that the history records the step with what the hooks
// changed (an opened plate of the other format reshapes the grid).
void App::notice_changes() {
    const bool changed = !same_analysis(program.state(), last_seen_);
    if (changed) {
        last_seen_ = program.state();
        for (const auto& hook : on_analysis_changed)
            hook();
    }
    history->step_ended(changed);
}

void App::name_step(const std::string& text, bool merges) {
    history->name_step(text, merges);
}

void App::start_new_history() {
    history->start_anew();
    if (step_depth_ == 0)
        notice_changes();
}

bool App::analysis_changed() const {
    return !same_analysis(program.state(), *saved.state);
}

std::string App::suggested_name(const std::string& ending) const {
    const std::string& from = saved.file.empty() ? export_file : saved.file;
    if (from.empty())
        return {};
    return QFileInfo(QString::fromStdString(from)).completeBaseName().toStdString() + ending;
}

void App::analysis_is_file(const std::string& path) {
    saved = {std::make_shared<const AnalysisState>(program.state()), path};
    if (!path.empty())
        history->saved_during_step(saved);
    show_title();
}

void App::show_title() {
    if (!program_window)
        return;
    const QString name = QFileInfo(QString::fromStdString(saved.file)).fileName();
    program_window->setWindowTitle(name.isEmpty() ? "Tavrell[*]" : name + "[*] - Tavrell");
    program_window->setWindowModified(analysis_changed());
}

std::unique_ptr<App> build_app(Dialogs& dialogs) {
    auto app = std::make_unique<App>(dialogs);
    build_start_window(*app);
    build_import_windows(*app);
    build_run_file_windows(*app);
    build_main_window(*app);
    app->gatc->show();
    return app;
}

}  // namespace tavrell
