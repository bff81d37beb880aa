// Files dropped on the main window and File > "Open recent", on the real widgets: each kind
// opens as its menu entry does, several exports go through the more-files loop, anything
// else is refused; the recent files outlive the program.
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/analysis_file.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"
#include "tests/engine/load_calibration_plate.hpp"
#include "tests/ui/example_analysis_file.hpp"
#include "tests/ui/test_import_fixture.hpp"
#include "ui/plate_grid.hpp"
#include "ui/recent_files.hpp"

namespace tavrell {
namespace {

using test::E;
using test::files_data;
using test::T;

std::string example(const std::string& name) {
    return test::fixture("../../examples/" + name);
}

class FileDrop : public test::ImportFixture {
  protected:
    test::TempDir dir;

    void SetUp() override {
        ImportFixture::SetUp();
        // Settings outlast both the program and the test, so recent files left by an earlier test
        // would still be listed; AReportMovesTheDialogsButIsNoRecentFile counts on an empty list
        // at the start.
        QSettings().clear();
    }

    // A small CFX export: wells A1 and B1 over three cycles.
    std::string small_cfx(const std::string& name) {
        const std::string path = dir.file(name);
        // The header row and the cycle rows start with the same empty column. Two files made here
        // hold equal numbers, so a test that opens both has to tell their order by something else,
        // such as the time axis.
        test::write_xlsx(path, {{"Run",
                                 {{E, T("Cycle"), T("A1"), T("B1")},
                                  {E, 1.0, 10.0, 20.0},
                                  {E, 2.0, 11.0, 21.0},
                                  {E, 3.0, 12.0, 22.0}}}});
        return path;
    }

    // Has to hold the same state as calibration_plate::load gives, because the tests compare the
    // opened analysis with a program filled that way. The recent files list it as plate.dntp.
    std::string analysis_file() { return test::write_example_analysis(dir); }

    std::string calibration_file() {
        const std::string path = dir.file("layout.calib");
        test::write_file(path, "{\"A1\": 10, \"B12\": 2.5}");
        return path;
    }
};

TEST_F(FileDrop, DragsOfLocalFilesAreTaken) {
    // The drag event does not own its mime data, so the test keeps it alive until the event has
    // been delivered.
    std::unique_ptr<QMimeData> files(files_data({example("cfx_plate.xlsx")}));
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, files.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(app->program_window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QMimeData text;
    text.setText("A1");
    QDragEnterEvent words(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app->program_window, &words);
    EXPECT_FALSE(words.isAccepted());
}

TEST_F(FileDrop, EachKindOpensAsItsMenuEntry) {
    drop({analysis_file()});
    FitterProgram expected;
    calibration_plate::load(expected);
    EXPECT_EQ(analysis_text(app->program), analysis_text(expected));

    drop({calibration_file()});
    EXPECT_EQ(app->program.calib_all.at("B12"), Number(2.5));
    EXPECT_EQ(button_colour(*app, 2, 12), kOrange);

    const std::pair<const char*, QWidget*> exports[] = {
        {"cfx_plate.xlsx", imports.window_CFX},
        {"ariamx_plate.xlsx", imports.window_AriaMx},
        {"quantstudio_plate.xlsx", imports.window_QS},
    };
    for (const auto& [file, window] : exports) {
        SCOPED_TRACE(file);
        drop({example(file)});
        EXPECT_TRUE(window->isVisible());
        // Hidden without importing, so that no export meets a window left open by the one before.
        window->hide();
    }
    EXPECT_EQ(message_texts(), std::vector<std::string>{});
    EXPECT_TRUE(dialogs.filters.empty());  // no file dialog was needed
}

// The second export comes from the drop, not from a file dialog, and continues the time axis
// with its own cycle length.
TEST_F(FileDrop, SeveralExportsGoThroughTheMoreFilesLoopInTheirOrder) {
    drop({small_cfx("first.xlsx"), small_cfx("second.xlsx")});
    ASSERT_TRUE(imports.window_CFX->isVisible());
    type(imports.scan_freq_box, "30");
    // Yes asks for another export; the second dropped file answers at once, so no file dialog
    // opens and the window comes back for its cycle length.
    click(imports.yes_CFX);
    EXPECT_TRUE(dialogs.filters.empty());
    ASSERT_TRUE(imports.window_CFX->isVisible());
    type(imports.scan_freq_box, "60");
    app->program.raw.erase("B1");  // a trace the second file alone gives, to tell the order
    // No ends the loop and reads the second file, which is why B1 was erased before this click:
    // the first file's B1 is gone and the second's remains.
    click(imports.no_CFX);
    // Cycles 1 to 3 at 30 give 30, 60, 90; the second file counts on from 90 in steps of 60,
    // giving 150, 210, 270.
    EXPECT_EQ(app->program.raw.at("Time"), (std::vector<double>{30, 60, 90, 150, 210, 270}));
    EXPECT_EQ(app->program.raw.at("B1"), (std::vector<double>{20, 21, 22}));
    EXPECT_TRUE(dialogs.filters.empty());
}

TEST_F(FileDrop, AnythingElseIsRefusedAndChangesNothing) {
    const std::string notes = dir.file("notes.txt");
    test::write_file(notes, "Plate of Monday");
    const std::string sheet = dir.file("notes.xlsx");
    test::write_xlsx(sheet, {{"Notes", {{T("Plate of Monday")}}}});
    const std::string damaged = dir.file("damaged.xls");
    // The space after the last escape is needed: a hex escape takes in the hex digits that follow
    // it, so the c of "cut" would be read as part of it.
    test::write_file(damaged, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 cut short");
    // Each case is one drop and a part of the message it must bring. The last three consist of
    // files that would open alone and are refused for their combination.
    const struct {
        std::vector<std::string> paths;
        const char* says;
    } cases[] = {
        {{notes}, "The file notes.txt is none of the files the program opens"},
        {{sheet}, "The file notes.xlsx cannot be opened as an export: the layout cannot be told"},
        {{damaged},
         "The file damaged.xls cannot be opened as an export: The .xls workbook is damaged"},
        {{analysis_file(), calibration_file()}, "Open one analysis file or calibration setup"},
        {{example("cfx_plate.xlsx"), example("ariamx_plate.xlsx")},
         "cfx_plate.xlsx is a CFX export, ariamx_plate.xlsx is an AriaMx export"},
        {{example("quantstudio_plate.xlsx"), example("quantstudio_plate.xlsx")},
         "A QuantStudio/StepOne run is one export"},
    };
    calibration_plate::load(app->program);
    set_role(1, 1, Role::Calibration);
    const std::string before = analysis_text(app->program);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        dialogs.messages.clear();
        drop(c.paths);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].title, "Error");
        EXPECT_NE(dialogs.messages[0].text.find(c.says), std::string::npos)
            << dialogs.messages[0].text;
        EXPECT_FALSE(dialogs.messages[0].text.ends_with("..")) << dialogs.messages[0].text;
        EXPECT_EQ(analysis_text(app->program), before);
        EXPECT_EQ(button_colour(*app, 1, 1), kOrange);
        for (QWidget* window : {imports.window_CFX, imports.window_AriaMx, imports.window_QS})
            EXPECT_TRUE(window->isHidden());
    }
}

// The entries of File > "Open recent" as they show when it opens.
QStringList recent_entries(QAction* recent) {
    QMenu* menu = recent->menu();
    // Qt sends this signal just before a menu shows; emitting it by hand lets the menu refresh its
    // entries without opening a popup on the screen.
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* entry : menu->actions())
        texts << entry->text();
    return texts;
}

TEST_F(FileDrop, RecentFilesOutliveTheProgramAndLoseFilesNoLongerThere) {
    const std::string analysis = analysis_file();
    const std::string layout = calibration_file();
    drop({analysis});
    drop({layout});
    // Queued before the trigger, as the save handler asks for its path at once. Saving counts as
    // use, so saved.dntp joins the list.
    dialogs.paths = {dir.file("saved.dntp")};
    menu_entry("File", "Save dntp result")->trigger();

    // The old program has to go first: a plain assignment would build the new one before
    // destroying the old, and both would exist at the same time.
    app.reset();  // the program ends and starts again
    test::ScriptedDialogs second_dialogs;
    app = build_app(second_dialogs);
    QAction* recent = menu_entry("File", "Open recent");
    EXPECT_EQ(recent_entries(recent),
              (QStringList{"&1 saved.dntp", "&2 layout.calib", "&3 plate.dntp"}));
    EXPECT_EQ(last_folder(), QFileInfo(QString::fromStdString(dir.path())).absoluteFilePath());

    // The index starts at 0, the shown number at 1, so this opens the third entry, plate.dntp,
    // which thereby moves to the front of the list.
    recent->menu()->actions()[2]->trigger();
    FitterProgram expected;
    calibration_plate::load(expected);
    EXPECT_EQ(analysis_text(app->program), analysis_text(expected));

    // The entry of the deleted file stays until it is chosen: choosing it brings the message and
    // only then takes it off the list.
    std::filesystem::remove(layout);
    EXPECT_EQ(recent_entries(recent),
              (QStringList{"&1 plate.dntp", "&2 saved.dntp", "&3 layout.calib"}));
    recent->menu()->actions()[2]->trigger();
    ASSERT_EQ(second_dialogs.messages.size(), 1u);
    EXPECT_EQ(second_dialogs.messages[0].title, "File not found");
    EXPECT_EQ(recent_entries(recent), (QStringList{"&1 plate.dntp", "&2 saved.dntp"}));
}

// A written report moves the file dialogs to its folder but is not offered again.
TEST_F(FileDrop, AReportMovesTheDialogsButIsNoRecentFile) {
    std::filesystem::create_directory(dir.file("reports"));
    calibration_plate::load(app->program);
    menu_entry("Calculate", "Calculate")->trigger();
    dialogs.paths = {dir.file("reports/plate.xlsx")};
    menu_entry("File", "Export Results")->trigger();
    EXPECT_EQ(last_folder(),
              QFileInfo(QString::fromStdString(dir.file("reports"))).absoluteFilePath());
    EXPECT_TRUE(recent_files().isEmpty());
}

TEST_F(FileDrop, RecentFilesKeepTheLastEight) {
    // Names alone are enough, no file is created. After ten calls the list runs from plate10 down
    // to plate3; plate4 then moves to the front rather than being listed twice, which leaves 4,
    // 10, 9, 8, 7, 6, 5, 3.
    for (int i = 1; i <= 10; ++i)
        remember_file(dir.file("plate" + std::to_string(i) + ".dntp"));
    remember_file(dir.file("plate4.dntp"));
    const QStringList files = recent_files();
    ASSERT_EQ(files.size(), kRecentFileCount);
    EXPECT_TRUE(files.front().endsWith("plate4.dntp"));
    EXPECT_TRUE(files[1].endsWith("plate10.dntp"));
    EXPECT_TRUE(files.back().endsWith("plate3.dntp"));
    EXPECT_EQ(files.count(files.front()), 1);
}

}  // namespace
}  // namespace tavrell
