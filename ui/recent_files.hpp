// The files the user last opened or saved, of every kind, kept across program starts in the
// program's settings (QSettings), and the folder where the file dialogs start.
#pragma once

#include <QStringList>
#include <string>

class QMenu;

namespace tavrell {

struct App;

inline constexpr int kRecentFileCount = 8;

// Newest first, at most kRecentFileCount, no path twice.
QStringList recent_files();
// Puts the file first in the list and makes its folder the one the file dialogs start in.
void remember_file(const std::string& path);
void forget_file(const QString& path);
// Makes the file's folder the one the file dialogs start in (a report, which is not opened
// again, goes to the folder but not into the list).
void remember_folder(const std::string& path);
// The folder of the file last opened or saved; empty before the first.
QString last_folder();

// Fills File ▸ "Open recent" from the list each time it opens: one entry per file, which
// opens it as dropping it on the window would; a file no longer there is removed from the
// list with a message.
void build_recent_menu(App& app, QMenu& recent);

}  // namespace tavrell
