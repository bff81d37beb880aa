/*
 * Keeps a list of absolute paths and one folder in QSettings and fills a menu from the list.
 * Nothing is cached in between: each function reads the settings afresh and the changing ones
 * write them back, so the menu shows the current list whenever it opens. A path enters at the
 * front through remember_file and leaves through forget_file, which open_recent calls when the
 * file is gone.
 */
#include "ui/recent_files.hpp"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

#include "ui/app.hpp"
#include "ui/file_drop.hpp"

namespace tavrell {

namespace {

constexpr const char* kRecentKey = "recent_files";
constexpr const char* kFolderKey = "last_folder";

void store(const QStringList& files) {
    QSettings().setValue(kRecentKey, files);
}

void open_recent(App& app, const QString& path) {
    if (!QFileInfo(path).isFile()) {
        forget_file(path);
        app.show_error("File not found",
                       "The file " + path.toStdString() +
                           " is no longer there; it was removed from the recent files.");
        return;
    }
    open_given_files(app, {path.toStdString()});
}

// "&1 a.dntp", with the folder in the tooltip; "&" in a name is not a mnemonic.
QString entry_text(int place, const QString& path) {
    QString name = QFileInfo(path).fileName();
    return QString("&%1 %2").arg(place).arg(name.replace('&', "&&"));
}

}  // namespace

QStringList recent_files() {
    // Cut on reading as well as on writing, so a longer stored list still gives at most eight; a
    // missing key gives an empty list.
    return QSettings().value(kRecentKey).toStringList().mid(0, kRecentFileCount);
}

void remember_file(const std::string& path) {
    const QString absolute = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    QStringList files = recent_files();
    // Removing before prepending moves a known file to the front instead of listing it twice: a,
    // b, c becomes c, a, b when c is remembered.
    files.removeAll(absolute);
    files.prepend(absolute);
    store(files.mid(0, kRecentFileCount));
    remember_folder(path);
}

void remember_folder(const std::string& path) {
    QSettings().setValue(kFolderKey, QFileInfo(QString::fromStdString(path)).absolutePath());
}

void forget_file(const QString& path) {
    QStringList files = recent_files();
    files.removeAll(path);
    store(files);
}

QString last_folder() {
    return QSettings().value(kFolderKey).toString();
}

void build_recent_menu(App& app, QMenu& recent) {
    QObject::connect(&recent, &QMenu::aboutToShow, &recent, [&app, &recent] {
        // Deletes the entries of the previous opening, and with them their connections.
        recent.clear();
        const QStringList files = recent_files();
        for (int i = 0; i < files.size(); ++i) {
            QAction* entry = recent.addAction(entry_text(i + 1, files[i]));
            entry->setToolTip(QDir::toNativeSeparators(files[i]));
            entry->setData(files[i]);
            // The path is captured by value, since files is gone by the time the entry is clicked.
            QObject::connect(entry, &QAction::triggered, &recent, [&app, path = files[i]] {
                app.run_step([&] { open_recent(app, path); });
            });
        }
        recent.setToolTipsVisible(true);
        if (files.isEmpty())
            recent.addAction("(no files yet)")->setEnabled(false);
    });
}

}  // namespace tavrell
