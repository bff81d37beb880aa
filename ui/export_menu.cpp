/*
 * Runs an export from the save dialog to the status message, with the writing itself passed in as
 * a function. export_ is one use of it, supplying the Excel report, its filter and its suggested
 * name. A writer reports failure by throwing; a plain return counts as success.
 */
#include "ui/export_menu.hpp"

#include <QFileInfo>
#include <QString>

#include "engine/safe_save.hpp"
#include "render/report.hpp"
#include "ui/app.hpp"
#include "ui/recent_files.hpp"

namespace tavrell {

void export_to_chosen_file(App& app, const std::string& filter, const std::string& suffix,
                           const std::string& what,
                           const std::function<void(const std::string& path)>& write,
                           const std::string& suggested) {
    std::string path = app.dialogs.save_file(app.program_window, filter, suffix, suggested);
    if (path.empty())
        return;  // cancelled
    try {
        write(path);
        // Comes after the write, so a failed export changes neither the remembered folder nor the
        // status message.
        remember_folder(path);
        app.show_status(what + " written to " +
                        QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    } catch (const SaveFailure& failure) {
        // Only this kind gets the fixed wording; other save failures show their own text, as do
        // the remaining standard exceptions below.
        if (failure.kind == SaveFailure::Kind::PermissionDenied)
            app.show_error("Permission denied",
                           "The file could not be saved because an other program is using it");
        else
            app.show_error("Error", failure.what());
    } catch (const std::exception& failure) {
        app.show_error("Error", failure.what());
    }
}

void export_(App& app) {
    export_to_chosen_file(app, "Excel file (*.xlsx);;All Files (*.*)", ".xlsx", "Report",
                          [&app](const std::string& path) {
                              export_report(app.program, path, app.measurement.sources);
                          },
                          app.suggested_name("-report.xlsx"));
}

}  // namespace tavrell
