// Not a test: saves pictures of the main window as the user first sees it, of the example
// plate analysed, its results table, one well inspected and the help window, for checking the layout by eye. Disabled
// in the suite; scripts/screenshot.sh runs it.
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/common/test_support.hpp"
#include "tests/ui/scripted_dialogs.hpp"
#include "ui/app.hpp"
#include "ui/file_menu.hpp"
#include "ui/grid_handlers.hpp"
#include "ui/help_window.hpp"
#include "ui/import_dialogs.hpp"
#include "ui/results_table.hpp"
#include "ui/shell.hpp"
#include "ui/well_inspector.hpp"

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
    // After an import: the calibration layout file next in the dialog, Calculate, every curve
    // shown, then the main window's picture.
    auto calibrate_and_grab = [&](const char* picture) {
        app->run_step([&] { import_cal(*app); });
        for (QAction* menu : app->menubar->actions())
            if (menu->text() == "&Calculate")
                menu->menu()->actions().front()->trigger();
        app->run_step([&] { restore_fit(*app); });
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_TRUE(app->program_window->grab().save(picture, "PNG"));
    };
    const char* start_target = std::getenv("TAVRELL_SCREENSHOT_START");
    if (start_target) {
        EXPECT_TRUE(app->gatc->grab().save(start_target, "PNG"));
    }

    // The example plate analysed: opened, fitted, calibrated from its layout file.
    const char* analysis_target = std::getenv("TAVRELL_SCREENSHOT_ANALYSIS");
    if (analysis_target) {
        dialogs.paths = {test::fixture("../../examples/cfx_plate.xlsx"),
                         test::fixture("../../examples/calibration.calib")};
        app->run_step([&] { open_file_of(*app, *find_layout("cfx")); });
        app->imports->scan_freq_box->setText("30");
        app->imports->no_CFX->click();
        calibrate_and_grab(analysis_target);
    }

    // The results table of that analysis, and the help window.
    if (const char* results_target = std::getenv("TAVRELL_SCREENSHOT_RESULTS")) {
        show_results(*app);
        QCoreApplication::processEvents();
        EXPECT_TRUE(app->results_window->grab().save(results_target, "PNG"));
    }
    // One well of it in the inspection window.
    if (const char* inspection_target = std::getenv("TAVRELL_SCREENSHOT_INSPECTION")) {
        show_inspection(*app, "C7");
        QCoreApplication::processEvents();
        EXPECT_TRUE(inspection_window(*app)->grab().save(inspection_target, "PNG"));
    }
    if (const char* help_target = std::getenv("TAVRELL_SCREENSHOT_HELP")) {
        show_help(*app);
        QCoreApplication::processEvents();
        EXPECT_TRUE(app->help_window->grab().save(help_target, "PNG"));
    }
    // A 384-well plate analysed on the 16 x 24 grid, calibrated from its layout file (the
    // tests' QuantStudio export of a 384-well block).
    if (const char* plate384_target = std::getenv("TAVRELL_SCREENSHOT_384")) {
        dialogs.paths = {test::fixture("readers/quantstudio_384.xlsx"),
                         test::fixture("readers/quantstudio_384.calib")};
        app->run_step([&] { open_file_of(*app, *find_layout("quantstudio")); });
        app->imports->scan_freq_box_QS->setText("30");
        app->imports->submit_button->click();
        calibrate_and_grab(plate384_target);
    }
}

}  // namespace
}  // namespace tavrell
