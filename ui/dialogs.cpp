/*
 * Puts the program's questions to the user with Qt's own file dialogs and message boxes, turning
 * std::string into QString on the way in and back on the way out. Each call blocks until its
 * dialog is closed, and leaving a question without a choice comes back as an empty path or as
 * Cancel. Both file dialogs start in last_folder() but do not record the folder chosen; that is
 * left to the code that uses the path.
 */
#include "ui/dialogs.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/recent_files.hpp"

namespace tavrell {

std::string QtDialogs::open_file(QWidget* parent, const std::string& filter) {
    return QFileDialog::getOpenFileName(parent, {}, last_folder(), QString::fromStdString(filter))
        .toStdString();
}

std::string QtDialogs::save_file(QWidget* parent, const std::string& filter,
                                 const std::string& default_suffix,
                                 const std::string& suggested_name) {
    // Built by hand because the static getSaveFileName takes no default suffix.
    QFileDialog dialog(parent, {}, last_folder(), QString::fromStdString(filter));
    if (!suggested_name.empty())
        dialog.selectFile(QString::fromStdString(suggested_name));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QString suffix = QString::fromStdString(default_suffix);
    // The suffix may come with or without its dot: ".xlsx" and "xlsx" both set "xlsx".
    if (suffix.startsWith('.'))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

void QtDialogs::error(QWidget* parent, const std::string& title, const std::string& text) {
    QMessageBox::critical(parent, QString::fromStdString(title), QString::fromStdString(text));
}

Dialogs::UnsavedAnswer QtDialogs::ask_unsaved(QWidget* parent, const std::string& text) {
    const auto answer = QMessageBox::warning(
        parent, "Unsaved analysis", QString::fromStdString(text),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Save)
        return UnsavedAnswer::Save;
    if (answer == QMessageBox::Discard)
        return UnsavedAnswer::Discard;
    // Closing the box or pressing Escape ends here too, so changes are given up only on an
    // explicit Discard.
    return UnsavedAnswer::Cancel;
}

Dialogs::ImportAnswer QtDialogs::ask_import(QWidget* parent, const std::string& text,
                                            bool may_add) {
    QMessageBox box(QMessageBox::Question, "Open export", QString::fromStdString(text),
                    QMessageBox::NoButton, parent);
    // Stays null when adding is not allowed; "New analysis" then takes over both the accept role
    // and the default button.
    QPushButton* add =
        may_add ? box.addButton("Add to this measurement", QMessageBox::AcceptRole) : nullptr;
    QPushButton* fresh = box.addButton("New analysis", may_add ? QMessageBox::DestructiveRole
                                                                : QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(add ? add : fresh);
    box.exec();
    // The test for add matters: without it, a null clickedButton() would equal a null add and be
    // answered as Add.
    if (add && box.clickedButton() == add)
        return ImportAnswer::Add;
    if (box.clickedButton() == fresh)
        return ImportAnswer::New;
    return ImportAnswer::Cancel;
}

}  // namespace tavrell
