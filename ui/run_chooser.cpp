/*
 * Builds a modal window with a list of choices and reports the place of the chosen one through a
 * callback. build_run_chooser runs once and connects the buttons; show_run_chooser may then run
 * for each file, replacing the callback and the lines. The handlers hold a reference to the
 * RunChooser, which must therefore stay at its address as long as the window lives.
 */
#include "ui/run_chooser.hpp"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "ui/shell.hpp"

namespace tavrell {

namespace {

void open_chosen(RunChooser& chooser) {
    // The row is -1 when no line is current; the window then stays up.
    const int row = chooser.choices->currentRow();
    if (row < 0)
        return;
    // Hidden before the callback runs, because an application-modal window would block input to a
    // window that the callback opens.
    chooser.window->hide();
    if (chooser.on_open)
        chooser.on_open(static_cast<std::size_t>(row));
}

}  // namespace

void build_run_chooser(RunChooser& chooser, QWidget* parent) {
    auto* window = new QWidget(parent, Qt::Window);
    window->setObjectName("run_chooser");
    window->setWindowTitle("Choose a run and a dye");
    window->setWindowModality(Qt::ApplicationModal);
    window->resize(560, 300);
    make_white(*window);
    try_set_window_icon(*window);
    auto* grid = new QGridLayout(window);
    grid->addWidget(new QLabel("The file holds amplification data of several runs or dyes.\n"
                               "Which one do you want to analyse?",
                               window),
                    0, 0, 1, 3);
    chooser.choices = new QListWidget(window);
    chooser.choices->setObjectName("run_choices");
    grid->addWidget(chooser.choices, 1, 0, 1, 3);
    chooser.open = new QPushButton("Open", window);
    chooser.open->setDefault(true);
    chooser.cancel = new QPushButton("Cancel", window);
    grid->addWidget(chooser.open, 2, 1);
    grid->addWidget(chooser.cancel, 2, 2);
    chooser.window = window;
    QObject::connect(chooser.open, &QPushButton::clicked, window, [&chooser] { open_chosen(chooser); });
    // Closing leaves on_open uncalled, so nothing is read.
    QObject::connect(chooser.cancel, &QPushButton::clicked, window, &QWidget::close);
    QObject::connect(chooser.choices, &QListWidget::itemActivated, window,
                     [&chooser] { open_chosen(chooser); });
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    on_event(*window, [window](QEvent* event) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            window->close();
    });
}

void show_run_chooser(RunChooser& chooser, const std::vector<std::string>& lines,
                      std::function<void(std::size_t)> on_open) {
    chooser.on_open = std::move(on_open);
    chooser.choices->clear();
    for (const std::string& line : lines)
        chooser.choices->addItem(QString::fromStdString(line));
    // Makes Open work at once; the place counts from 0 in the order of the lines given.
    chooser.choices->setCurrentRow(0);
    show_in_front(*chooser.window);
    chooser.choices->setFocus();
}

}  // namespace tavrell
