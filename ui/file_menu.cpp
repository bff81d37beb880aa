#include "ui/file_menu.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <QFileInfo>
#include <QString>

#include "engine/core_program.hpp"
#include "engine/number_text.hpp"
#include "engine/safe_save.hpp"
#include "storage/analysis_file.hpp"
#include "storage/calibration_file.hpp"
#include "storage/stored_file.hpp"
#include "ui/app.hpp"
#include "ui/grid_handlers.hpp"
#include "ui/plate_grid.hpp"
#include "ui/recent_files.hpp"

namespace tavrell {

namespace {

constexpr const char* kAnalysisSaveFilter = "dNTP (*.dntp);;All Files (*.*)";
constexpr const char* kAnalysisOpenFilter = "dNTP files (*.dntp)";
constexpr const char* kCalibrationSaveFilter = "Calib (*.calib);;All Files (*.*)";
constexpr const char* kCalibrationOpenFilter = "Calib files (*.calib)";

constexpr const char* kUnsavedQuestion =
    "The analysis has changed since it was last saved. Do you want to save it first?";

std::string file_name(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// Asks for a file to save and then writes its text, as write hands it on in pieces (a large
// analysis is never held whole); a failure shows the error dialog and leaves the previous file
// as it was. Returns the path written, empty when none was.
std::string save_to_chosen_file(App& app, const char* filter, const char* suffix,
                                const std::string& suggested,
                                const std::function<void(const PutPiece&)>& write) {
    std::string path = app.dialogs.save_file(app.program_window, filter, suffix, suggested);
    if (path.empty() || !app.run_step([&] { save_pieces(path, write); }))
        return {};
    remember_file(path);
    app.show_status("Saved " + file_name(path));
    return path;
}

// Returns whether the analysis was written. An amount typed as no number is refused first:
// the file would hold the older amount in its place.
bool save_analysis(App& app) {
    if (!app.run_step([&app] { check_amount_texts(app); }))
        return false;
    const std::string path =
        save_to_chosen_file(app, kAnalysisSaveFilter, ".dntp", app.suggested_name(".dntp"),
                            [&app](const PutPiece& put) {
                                write_analysis_text(app.program.state(), put);
                            });
    if (path.empty())
        return false;
    app.analysis_is_file(path);
    return true;
}

// The text of a file to open; nothing when it cannot be read (then the error dialog has
// said why).
std::optional<std::string> text_of_file(App& app, const std::string& path) {
    std::optional<std::string> text;
    app.run_step([&] { text = read_stored_file(path); });
    return text;
}

// After opening: calibration wells in the line orange, left-out ones grey, and the results
// as texts once a calculation has completed. Other wells keep their colour and text.
void mark_opened_wells(App& app) {
    const FitterProgram& p = app.program;
    for (const auto& entry : p.double_fitted) {
        const std::string& key = entry.first;
        const auto position = app.plate.format().position(key);
        if (!position)
            continue;
        const auto [row, column] = *position;
        if (p.calib_eff.contains(key))
            app.plate.set_role(row, column, Role::Calibration);
        else if (p.outer.contains(key) || p.zero.contains(key))
            app.plate.set_role(row, column, Role::LeftOut);
        // A file may hold a fit without a result: that well keeps its text.
        auto result = p.result.find(key);
        if (p.is_calibration_ready && result != p.result.end())
            app.plate.set_text(row, column, result_text(result->second));
    }
}

// An analysis file opened over loaded traces must be of their plate format: opened over a
// plate of the other format it is refused, and the analysis stays as it was.
void read_analysis_over_plate(const std::string& path, AnalysisState& state) {
    AnalysisState opened = state;
    read_analysis_file(path, opened);
    if (state.holds_wells() && opened.plate_format() != state.plate_format())
        throw Failure("This analysis file holds a " + plate_name(opened.plate_format()) +
                      ", but a " + plate_name(state.plate_format()) +
                      " is loaded. Reset everything first to open it.");
    state = std::move(opened);
}

void recalculate_opened(App& app) {
    app.run_step([&app] { app.program.calib_calc(); });
}

}  // namespace

bool save_changes_first(App& app) {
    if (!app.analysis_changed())
        return true;
    switch (app.dialogs.ask_unsaved(app.program_window, kUnsavedQuestion)) {
        case Dialogs::UnsavedAnswer::Save:
            return save_analysis(app);
        case Dialogs::UnsavedAnswer::Discard:
            return true;
        case Dialogs::UnsavedAnswer::Cancel:
            break;
    }
    return false;
}

void save_file(App& app) {
    save_analysis(app);
}

void open_dntp(App& app) {
    if (!save_changes_first(app))
        return;
    const std::string path = app.dialogs.open_file(app.program_window, kAnalysisOpenFilter);
    if (!path.empty())
        open_dntp_file(app, path);
}

void open_dntp_file(App& app, const std::string& path) {
    // Read in pieces: a large plate's file is never held whole beside its analysis.
    if (!app.run_step([&] { read_analysis_over_plate(path, app.program.state()); }))
        return;
    app.start_new_history();  // what came before the opened analysis cannot be undone
    remember_file(path);
    show_loaded_plate(app);
    if (app.program.is_calibration_ready)
        recalculate_opened(app);
    app.plate.show_buttons();  // amount entry, if under way, ends with the opened analysis
    mark_opened_wells(app);
    app.repaint();
    app.export_file.clear();
    app.measurement = {};  // its traces came from no export the program read
    app.analysis_is_file(path);
    app.show_status("Opened " + file_name(path));
}

void save_cal(App& app) {
    check_amount_texts(app);  // an amount typed as no number would be saved as an older one
    save_to_chosen_file(app, kCalibrationSaveFilter, ".calib", {}, [&app](const PutPiece& put) {
        put(calibration_text(app.program.calib_all));
    });
}

void import_cal(App& app) {
    const std::string path = app.dialogs.open_file(app.program_window, kCalibrationOpenFilter);
    if (!path.empty())
        import_cal_file(app, path);
}

void import_cal_file(App& app, const std::string& path) {
    app.name_step("Import calibration setup");  // also when dropped or opened from recent
    std::optional<std::string> text = text_of_file(app, path);
    if (!text)
        return;
    OrderedMap<Number> layout;
    if (!app.run_step([&] {
            layout = read_calibration_text(*text);
            refuse_layout_off_plate(layout, app.plate.format());
        }))
        return;
    remember_file(path);
    apply_calibration_layout(app, layout);
    app.show_status("Imported " + file_name(path));
}

void apply_calibration_layout(App& app, const OrderedMap<Number>& layout) {
    app.program.calib_all = layout;
    for (const auto& [key, amount] : layout) {
        auto [row, column] = keys_to_index(key);
        const std::string text = number_text(amount);
        app.plate.set_text(row, column, text);
        app.plate.set_role(row, column, Role::Calibration);
        app.plate.set_box_text(row, column, text);
    }
}

}  // namespace tavrell
