// A layout added to the table of layouts is offered by the File menu and opened when dropped,
// through its own reader and a cycle-length window of its own.
#include <QAction>
#include <QLineEdit>
#include <string>

#include "engine/layouts.hpp"
#include "tests/common/fake_layout.hpp"
#include "tests/common/test_support.hpp"
#include "tests/ui/test_import_fixture.hpp"
#include "ui/file_drop.hpp"

namespace tavrell {
namespace {

// Added before the program starts, so the menu and the pop-ups are built with it.
struct WithFakeLayout {
    AddedLayout fake{test::fake_layout()};
};

class LayoutTable : public WithFakeLayout, public test::ImportFixture {
  protected:
    test::TempDir dir;

    QWidget* fake_window() const { return find<QWidget>("window_Fake"); }
};

TEST_F(LayoutTable, AnAddedLayoutIsInTheFileMenuAndReadByItsOwnReader) {
    QAction* entry = menu_entry("File", "Open exported Fake");
    ASSERT_NE(entry, nullptr);
    const std::string path = dir.file("run.xlsx");
    test::write_fake_export(path);
    dialogs.paths = {path};
    entry->trigger();
    EXPECT_EQ(dialogs.filters.back(), "Fake exports (*.xlsx)");
    ASSERT_TRUE(fake_window()->isVisible());
    type(fake_window()->findChild<QLineEdit*>(), "30");
    click(imports.cycle_length_windows.back().no);
    EXPECT_EQ(app->program.raw.at("Time").size(), 30u);
    EXPECT_TRUE(app->program.double_fitted.contains("A1"));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(LayoutTable, ADroppedExportOfAnAddedLayoutIsToldAndOpened) {
    const std::string path = dir.file("dropped.xlsx");
    test::write_fake_export(path);
    app->run_step([&] { open_given_files(*app, {path}); });
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(fake_window()->isVisible());
    EXPECT_FALSE(imports.window_CFX->isVisible());
    ASSERT_TRUE(app->imports->export_read.has_value());
    EXPECT_EQ(app->imports->export_read->wells.size(), 2u);  // the fake reader's wells
}

}  // namespace
}  // namespace tavrell
