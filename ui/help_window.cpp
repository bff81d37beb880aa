/*
 * Fills a window with a text browser on the bundled guide and keeps both in App, where showing
 * dereferences them, so the build must come first.
 */
#include "ui/help_window.hpp"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/app.hpp"
#include "ui/widget_helpers.hpp"

namespace tavrell {

void build_help_window(App& app) {
    app.help_window = window_of_main(app, "help_window", "Tavrell help", 720, 640);
    QWidget& window = *app.help_window;
    app.help_browser = new QTextBrowser(&window);
    app.help_browser->setObjectName("help_browser");
    // Without this, QTextBrowser would try to load web links itself.
    app.help_browser->setOpenExternalLinks(true);
    app.help_browser->setSource(QUrl(kGuideUrl));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(app.help_browser);
}

void show_help(App& app) {
    // Goes back to the first source set, wherever followed links had led.
    app.help_browser->home();
    show_in_front(*app.help_window);
}

}  // namespace tavrell
