// Not a test: saves a picture of the main window as the user first sees it, for checking the
// layout by eye. Disabled in the suite; scripts/screenshot.sh runs it.
#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/ui/scripted_dialogs.hpp"
#include "ui/app.hpp"
#include "ui/shell.hpp"

namespace tavrell {
namespace {

TEST(Screenshot, DISABLED_MainWindow) {
    const char* target = std::getenv("TAVRELL_SCREENSHOT");
    ASSERT_NE(target, nullptr) << "set TAVRELL_SCREENSHOT to the PNG file to write";
    test::ScriptedDialogs dialogs;
    auto app = build_app(dialogs);
    agreement(*app);
    QCoreApplication::processEvents();
    EXPECT_TRUE(app->program_window->grab().save(target, "PNG"));
    const char* start_target = std::getenv("TAVRELL_SCREENSHOT_START");
    if (start_target) {
        EXPECT_TRUE(app->gatc->grab().save(start_target, "PNG"));
    }
}

}  // namespace
}  // namespace tavrell
