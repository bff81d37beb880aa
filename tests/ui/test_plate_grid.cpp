// The plate grid's cells at start, their colours and button_clear, on the real widgets.
#include <QCoreApplication>
#include <QGridLayout>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include "engine/core_program.hpp"
#include "tests/ui/test_shell_fixture.hpp"
#include "ui/plate_grid.hpp"
#include "ui/shell.hpp"

namespace tavrell {
namespace {

using PlateGrid = test::ShellFixture;

// Checks the grid by changing cells through the plate model or the set_role and set_text helpers,
// then reading colours, texts and grabbed pixels back from the widgets. Row 0 and column 0 hold
// the headers, so a cell is a well when both indices are above zero. The tests cover the start
// state, the mapping between widgets and positions, painting, and clearing with button_clear.
// Calls take the row first, while the trace messages print the column first.
bool is_well(int row, int column) {
    return column > 0 && row > 0;
}

TEST_F(PlateGrid, StartShowsPencilHeadersAndEmptyWhiteWells) {
    EXPECT_EQ(cell(0, 0)->text(), QString::fromUtf8("\u270E"));
    EXPECT_EQ(cell(0, 0)->font().pointSize(), 20);
    for (int column = 1; column <= 12; ++column)
        EXPECT_EQ(cell(0, column)->text(), QString::number(column));
    const QString letters = "ABCDEFGH";
    for (int row = 1; row <= 8; ++row)
        EXPECT_EQ(cell(row, 0)->text(), QString(letters[row - 1]));
    // Only wells without text count, so the headers stay out and 8 rows of 12 wells give 96.
    int empty_white_wells = 0;
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            SCOPED_TRACE(testing::Message() << column << "," << row);
            EXPECT_EQ(button_colour(*app, row, column), kWhite);
            EXPECT_EQ(box_colour(*app, row, column), kWhite);
            EXPECT_FALSE(cell(row, column)->isHidden());
            QLineEdit* amount = app->textboxes[row][column];
            // Every cell has an amount box from the start, headers included, but the button is the
            // widget that shows.
            EXPECT_TRUE(amount->isHidden());
            EXPECT_TRUE(amount->text().isEmpty());
            EXPECT_TRUE(amount->alignment() & Qt::AlignHCenter);
            EXPECT_EQ(app->boxes[row][column]->size(), QSize(35, 25));
            if (is_well(row, column) && cell(row, column)->text().isEmpty())
                ++empty_white_wells;
        }
    }
    EXPECT_EQ(empty_white_wells, 96);
}

TEST_F(PlateGrid, CellsAreFoundFromTheirPlaceInTheGrid) {
    auto* grid = qobject_cast<QGridLayout*>(app->ButtonBox->layout());
    ASSERT_NE(grid, nullptr);
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            ASSERT_EQ(grid->itemAtPosition(row, column)->widget(), app->boxes[row][column]);
            // The button and the amount box share one box in the layout, so both must lead back to
            // the same row and column.
            EXPECT_EQ(grid_cell_of(*app, *cell(row, column)), std::pair(row, column));
            EXPECT_EQ(grid_cell_of(*app, *app->textboxes[row][column]), std::pair(row, column));
        }
    }
    // Row 2 gives the letter B and column 3 the number.
    EXPECT_EQ(index_to_keys(2, 3), "B3");
    EXPECT_EQ(grid_cell_of(*app, *app->ButtonBox), std::nullopt);
}

TEST_F(PlateGrid, ColoursReadBackExactlyAndShow) {
    agreement(*app);
    QCoreApplication::processEvents();
    const struct {
        Role role;
        const char* colour;
    } roles[] = {{Role::Calibration, kOrange}, {Role::LeftOut, kGrey}, {Role::Sample, kWhite}};
    for (const auto& r : roles) {
        SCOPED_TRACE(r.colour);
        set_role(2, 3, r.role);
        EXPECT_EQ(button_colour(*app, 2, 3), r.colour);
        // Reading the colour back does not prove that it is painted, so a pixel is checked too: x
        // 17 is the middle of a cell 35 wide, and y 2 is near its top.
        EXPECT_EQ(cell(2, 3)->grab().toImage().pixelColor(17, 2), QColor(r.colour));
    }
    EXPECT_EQ(button_colour(*app, 2, 4), kWhite);  // the neighbour keeps its own

    QLineEdit* amount = app->textboxes[2][3];
    app->plate.set_shows_box(2, 3, true);
    // The amount box was hidden until now; the layout must place it before its width and pixels
    // mean anything.
    app->boxes[2][3]->layout()->activate();
    for (const bool marked : {true, false}) {
        const char* colour = marked ? kOrange : kWhite;
        SCOPED_TRACE(colour);
        app->plate.set_box_marked(2, 3, marked);
        EXPECT_EQ(box_colour(*app, 2, 3), colour);
        EXPECT_EQ(amount->grab().toImage().pixelColor(amount->width() / 2, 2), QColor(colour));
    }
}

TEST_F(PlateGrid, ButtonClearReturnsColoursAndTextsButKeepsTheShownWidget) {
    app->program.calib_all["B3"] = 2.5;
    set_role(2, 3, Role::Calibration);
    set_text(2, 3, "2.5");
    set_role(2, 4, Role::LeftOut);
    set_text(2, 4, "x");
    set_role(7, 5, Role::Calibration);  // showing its amount box
    app->plate.set_box_marked(7, 5, true);
    app->plate.set_box_text(7, 5, "1.0");
    app->plate.set_shows_box(7, 5, true);
    // Coloured headers must turn white again too, yet keep their letter or number, unlike the
    // wells.
    set_role(2, 0, Role::Calibration);
    set_role(0, 3, Role::Calibration);

    button_clear(*app);

    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            SCOPED_TRACE(testing::Message() << column << "," << row);
            EXPECT_EQ(button_colour(*app, row, column), kWhite);
            // Header texts survive the clearing, so they are checked one by one after the loop.
            if (!is_well(row, column))
                continue;
            EXPECT_EQ(box_colour(*app, row, column), kWhite);
            EXPECT_TRUE(cell(row, column)->text().isEmpty());
            EXPECT_TRUE(app->textboxes[row][column]->text().isEmpty());
        }
    }
    EXPECT_EQ(cell(2, 0)->text(), "B");
    EXPECT_EQ(cell(0, 3)->text(), "3");
    EXPECT_EQ(cell(0, 0)->text(), QString::fromUtf8("\u270E"));
    EXPECT_TRUE(cell(7, 5)->isHidden());
    EXPECT_FALSE(app->textboxes[7][5]->isHidden());
    EXPECT_EQ(app->program.calib_all.at("B3"), Number(2.5));  // the engine is left alone
}

}  // namespace
}  // namespace tavrell
