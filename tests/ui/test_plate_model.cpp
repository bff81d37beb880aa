// The plate model alone, without widgets: its start, its clearing and its change notices.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ui/plate_model.hpp"

namespace tavrell {
namespace {

TEST(PlateModel, StartsWithHeaderTextsAndSampleWells) {
    PlateModel plate;
    EXPECT_EQ(plate.at(0, 0).text, "\u270E");
    EXPECT_EQ(plate.at(0, 12).text, "12");
    EXPECT_EQ(plate.at(8, 0).text, "H");
    EXPECT_EQ(plate.at(3, 4), CellState{});

    // The grid follows the plate format: one header row and column besides the wells.
    PlateModel large(kPlate384);
    EXPECT_EQ(large.grid_rows(), 17);
    EXPECT_EQ(large.grid_columns(), 25);
    EXPECT_EQ(large.at(16, 0).text, "P");
    EXPECT_EQ(large.at(0, 24).text, "24");
}

// Listeners hear of each cell that really changed, once per change, with its position.
TEST(PlateModel, TellsListenersOfEveryChangeOnce) {
    PlateModel plate;
    std::vector<std::pair<int, int>> heard;
    plate.on_change([&](int row, int column) { heard.emplace_back(row, column); });
    plate.set_role(2, 3, Role::Calibration);
    plate.set_role(2, 3, Role::Calibration);  // no change, no notice
    plate.set_box_text(4, 5, "1,5");
    plate.set_shows_box(4, 5, true);
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{2, 3}, {4, 5}, {4, 5}}));

    heard.clear();
    plate.clear();  // B3 and E5 change; the untouched cells are not told
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{2, 3}, {4, 5}}));
    EXPECT_TRUE(plate.at(4, 5).shows_box);  // clearing keeps the shown widget
    plate.show_buttons();
    EXPECT_FALSE(plate.at(4, 5).shows_box);
}

TEST(PlateModel, PutsBackEveryCellOfAnEarlierState) {
    PlateModel plate;
    plate.set_role(1, 1, Role::LeftOut);
    plate.set_text(1, 1, "10.0");
    plate.set_role(0, 1, Role::Calibration);
    const PlateCells before = plate.cells();
    plate.clear();
    plate.set_cells(before);
    EXPECT_EQ(plate.cells(), before);
    EXPECT_EQ(plate.at(0, 1).text, "1");
}

TEST(PlateModel, AnAmountTextIsUnreadableWhenItIsNoNumber) {
    for (const char* bad : {"1,5", "abc", "-", "2 5"})
        EXPECT_TRUE(is_unreadable_amount(bad)) << bad;
    for (const char* fine : {"", "1.5", " 10 ", "1e-3"})
        EXPECT_FALSE(is_unreadable_amount(fine)) << fine;
}

}  // namespace
}  // namespace tavrell
