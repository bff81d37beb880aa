#include "ui/export_menu.hpp"

#include <QFileInfo>
#include <QString>

#include "engine/safe_save.hpp"
#include "ui/app.hpp"
#include "ui/recent_files.hpp"

namespace tavrell {

void export_(App& app) {
    std::string path =
        app.dialogs.save_file(app.program_window, "Excel file (*.xlsx);;All Files (*.*)", ".xlsx");
    if (path.empty())
        return;  // cancelled
    try {
        app.program.export_to_Excel(path);
        remember_folder(path);
        app.show_status("Report written to " +
                        QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    } catch (const SaveFailure& failure) {
        if (failure.kind == SaveFailure::Kind::PermissionDenied)
            app.show_error("Permission denied",
                           "The file could not be saved because an other program is using it");
        else
            app.show_error("Error", failure.what());
    } catch (const std::exception& failure) {
        app.show_error("Error", failure.what());
    }
}

}  // namespace tavrell
