// A started program with its import pop-ups, and helpers to read and drive them.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/test_shell_fixture.hpp"
#include "ui/import_dialogs.hpp"
#include "ui/shell.hpp"

namespace tavrell::test {

// Drag data of local files.
inline QMimeData* files_data(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data->setUrls(urls);
    return data;
}

class ImportFixture : public ShellFixture {
  protected:
    ImportDialogs& imports = *app->imports;

    void SetUp() override { agreement(*app); }

    static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    static void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

    // Drags the files onto the main window and drops them; they open once the drop has ended.
    void drop(const std::vector<std::string>& paths) {
        std::unique_ptr<QMimeData> data(files_data(paths));
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(app->program_window, &enter);
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(app->program_window, &event);
        EXPECT_TRUE(event.isAccepted());
        QCoreApplication::sendPostedEvents();
    }

    // Lets widgets that were removed with deleteLater go.
    static void flush_deletions() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The texts of the segment fields that "Submit" hands over, row by row.
    std::vector<std::vector<std::string>> segment_texts() const {
        std::vector<std::vector<std::string>> rows;
        for (const auto& fields : imports.Cycle_list) {
            auto& row = rows.emplace_back();
            for (const QLineEdit* field : fields)
                row.push_back(field->text().toStdString());
        }
        return rows;
    }

    // The grid row of a widget in its window's grid layout; -1 when it is not placed there.
    static int grid_row(QWidget* window, QWidget* widget) {
        auto* grid = static_cast<QGridLayout*>(window->layout());
        const int index = grid->indexOf(widget);
        if (index < 0)
            return -1;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        return row;
    }

    // The "-" button of an added segment row.
    static QPushButton* minus_of(QWidget* row) {
        for (auto* button : row->findChildren<QPushButton*>())
            if (button->text() == "-")
                return button;
        return nullptr;
    }

    std::vector<std::string> message_texts() const {
        std::vector<std::string> texts;
        for (const Message& message : dialogs.messages)
            texts.push_back(message.title + ": " + message.text);
        return texts;
    }
};

}  // namespace tavrell::test
