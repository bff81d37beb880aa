/*
 * Opens files handed over by path, choosing the action by file suffix and, for exports, by the
 * layout found in the workbook. A drop passes through the event filter, which collects the local
 * paths and queues open_given_files for after the drop. That function first checks the whole list,
 * then starts the one action that fits. Refusals are thrown as Failure, so callers run it inside a
 * step, as the drop handler does with run_step.
 */
#include "ui/file_drop.hpp"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "engine/layouts.hpp"
#include "engine/values.hpp"
#include "ui/app.hpp"
#include "ui/file_menu.hpp"
#include "ui/import_dialogs.hpp"

namespace tavrell {

namespace {

enum class FileKind { Analysis, Calibration, Export, Other };

// Goes by the name alone, without reading the file. The suffix is what follows the last dot, in
// lower case: "run.1.XLSX" gives "xlsx". The export suffixes are compared without a dot, so
// export_suffixes() has to list them that way.
FileKind kind_of(const std::string& path) {
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (suffix == "dntp")
        return FileKind::Analysis;
    if (suffix == "calib")
        return FileKind::Calibration;
    for (const std::string& known : export_suffixes())
        if (suffix == QString::fromStdString(known))
            return FileKind::Export;
    return FileKind::Other;
}

// ".xls, .xlsx".
std::string dotted(const std::vector<std::string>& suffixes) {
    std::string text;
    for (const std::string& suffix : suffixes)
        text += (text.empty() ? "." : ", .") + suffix;
    return text;
}

std::string name_of(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// The reason ends the sentence; a reason that is a sentence of its own keeps its full stop.
std::string ended(std::string reason) {
    if (reason.empty() || reason.back() != '.')
        reason += '.';
    return reason;
}

// Rethrows a detection error with the file's name in front, since with several files the bare
// reason would not tell which one failed. The reference is passed on as it came, because
// common_layout compares layouts by address.
const InstrumentLayout& layout_of(const std::string& path) {
    try {
        return detect_layout(path);
    } catch (const std::exception& e) {
        throw Failure("The file " + name_of(path) +
                      " cannot be opened as an export: " + ended(e.what()));
    }
}

// The layout that all the exports share.
const InstrumentLayout& common_layout(const std::vector<std::string>& paths) {
    // Needs at least one path, as front() on an empty list is undefined; open_given_files returns
    // early for that case.
    const InstrumentLayout& first = layout_of(paths.front());
    // Layouts count as the same only when they are the same object, so detect_layout must return
    // one shared object per layout, not equal copies.
    for (std::size_t i = 1; i < paths.size(); ++i)
        if (const InstrumentLayout& other = layout_of(paths[i]); &other != &first)
            throw Failure("Files opened together must be the exports of one measurement: " +
                          name_of(paths.front()) + " is " + first.export_name + ", " +
                          name_of(paths[i]) + " is " + other.export_name + ".");
    return first;
}

// Unknown kinds are looked for in the whole list before the mix is judged: "a.dntp" with "b.txt"
// is refused because of b.txt, while "a.xls" with "b.dntp" passes the first loop and is refused
// because of b.dntp.
void check_kinds(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (kind_of(path) == FileKind::Other)
            throw Failure("The file " + name_of(path) +
                          " is none of the files the program opens: instrument exports (" +
                          dotted(export_suffixes()) +
                          "), analysis files (.dntp) and calibration setups (.calib).");
    if (paths.size() > 1)
        for (const std::string& path : paths)
            if (kind_of(path) != FileKind::Export)
                throw Failure("Open one analysis file or calibration setup at a time: " +
                              name_of(path) + " came with other files.");
}

// Drops links that are not local files without a message, so a mixed drag still yields its local
// files.
std::vector<std::string> local_files(const QMimeData& data) {
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

// Takes drags of local files; the files are opened once the drop has ended, so that no
// message box or pop-up runs inside the platform's drag and drop.
class DropTarget : public QObject {
  public:
    DropTarget(App& app, QObject* parent) : QObject(parent), app_(app) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (drag->mimeData() && !local_files(*drag->mimeData()).empty())
                    drag->acceptProposedAction();
                else
                    drag->ignore();
                // True ends the handling here, so the window's own handlers do not see the event;
                // other event types return false and go on as usual.
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                // Copied out now, because the event and its data are gone by the time the queued
                // call runs.
                std::vector<std::string> paths =
                    drop->mimeData() ? local_files(*drop->mimeData()) : std::vector<std::string>{};
                drop->acceptProposedAction();
                // With this object as the context, Qt discards the queued call if the filter is
                // destroyed first.
                QMetaObject::invokeMethod(
                    this, [this, paths] { app_.run_step([&] { open_given_files(app_, paths); }); },
                    Qt::QueuedConnection);
                return true;
            }
            default:
                return false;
        }
    }

  private:
    App& app_;
};

}  // namespace

void open_given_files(App& app, const std::vector<std::string>& paths) {
    if (paths.empty())
        return;
    // Must precede the switch, which looks only at the first path. After it, a list of several
    // files holds exports only.
    check_kinds(paths);
    switch (kind_of(paths.front())) {
        case FileKind::Analysis:
            // False means the user cancelled or the save did not succeed; the current analysis
            // then stays open.
            if (save_changes_first(app))
                open_dntp_file(app, paths.front());
            return;
        case FileKind::Calibration:
            import_cal_file(app, paths.front());
            return;
        default:
            // Reached by exports only, since Other was refused above. common_layout runs before
            // open_exports is entered, so a mismatch throws before the import starts.
            open_exports(app, common_layout(paths), paths);
    }
}

void accept_file_drops(App& app) {
    app.program_window->setAcceptDrops(true);
    // The window is the filter's parent and deletes it. The filter keeps a reference to app, which
    // must therefore outlive the window's event handling.
    app.program_window->installEventFilter(new DropTarget(app, app.program_window));
}

}  // namespace tavrell
