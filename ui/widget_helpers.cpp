/*
 * Builds secondary windows and adds small behaviours to widgets. Creating a window runs it through
 * the icon and close-key helpers before handing it back still hidden; showing it is a separate
 * call. Shortcuts and event hooks are made children of the widget they serve, so Qt deletes them
 * with it and callers have nothing to free.
 */
#include "ui/widget_helpers.hpp"

#include <QFile>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QObject>
#include <QKeySequence>
#include <QPalette>
#include <QShortcut>
#include <QWidget>
#include <utility>

#include "ui/app.hpp"

namespace tavrell {

namespace {

// Passes every event of the watched object to a function and lets it go on.
class EventHook : public QObject {
  public:
    EventHook(QObject* parent, std::function<void(QEvent*)> hook)
        : QObject(parent), hook_(std::move(hook)) {}

  protected:
    // The hook runs before the widget handles the event, and must not delete the widget, because
    // returning false sends the event on to it.
    bool eventFilter(QObject*, QEvent* event) override {
        hook_(event);
        return false;
    }

  private:
    std::function<void(QEvent*)> hook_;
};

}  // namespace

QWidget* window_of_main(App& app, const char* name, const char* title, int width, int height) {
    // Qt::Window keeps this a separate top-level window although it has a parent, which owns it.
    auto* window = new QWidget(app.program_window, Qt::Window);
    window->setObjectName(name);
    window->setWindowTitle(title);
    window->resize(width, height);
    try_set_window_icon(*window);
    close_on_keys(*window);
    return window;
}

void close_on_keys(QWidget& window) {
    // Each key once: two shortcuts of one key would make it ambiguous, and neither would act.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    // If the platform list already holds Ctrl+W, only Escape is added.
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        if (!keys.contains(key))
            keys << key;
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, &window);
        QObject::connect(shortcut, &QShortcut::activated, &window, &QWidget::close);
    }
}

void show_in_front(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

void make_white(QWidget& widget) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget.setPalette(palette);
    // Without this, a child widget would not paint its palette's background.
    widget.setAutoFillBackground(true);
}

QFont font_of_size(int points) {
    QFont font;
    font.setPointSize(points);
    return font;
}

void on_event(QWidget& widget, std::function<void(QEvent*)> hook) {
    // The last hook installed on a widget runs first.
    widget.installEventFilter(new EventHook(&widget, std::move(hook)));
}

void try_set_window_icon(QWidget& window) {
    // canRead checks the content too, so a damaged file leaves the current icon in place.
    if (!QFile::exists(kIconFile) || !QImageReader(kIconFile).canRead())
        return;
    QIcon icon(kIconFile);
    if (!icon.isNull())
        window.setWindowIcon(icon);
}

}  // namespace tavrell
