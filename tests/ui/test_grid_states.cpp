// States where the grid's cells and the engine could disagree, on the real widgets: an amount
// typed as no number, a calibration well the calculation drops, and amount entry cut short by
// a reset, a QuantStudio import or an opened analysis.
#include <QLineEdit>
#include <QTest>
#include <string>

#include "tests/common/test_support.hpp"
#include "tests/ui/grid_fixture.hpp"

namespace tavrell {
namespace {

using Grid = test::GridFixture;

std::string example(const std::string& name) {
    return test::fixture("../../examples/" + name);
}

class GridStates : public Grid {
  protected:
    void expect_only_buttons() {
        for (int row = 1; row < kGridRows; ++row) {
            for (int column = 1; column < kGridColumns; ++column) {
                SCOPED_TRACE(index_to_keys(row, column));
                EXPECT_FALSE(cell(row, column)->isHidden());
                EXPECT_TRUE(app->textboxes[row][column]->isHidden());
            }
        }
    }

    // Amount entry under way: the calibration wells marked, their boxes shown and typed in.
    void boxes_shown() {
        for (const auto& [key, amount] : test::kAmounts)
            click(key);
        pencil();
        for (const auto& [key, amount] : test::kAmounts)
            QTest::keyClicks(box(key), amount);
        ASSERT_TRUE(shows_box("A1"));
    }

    void expect_refused(const std::string& message) {
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].title, "Error");
        EXPECT_EQ(dialogs.messages[0].text, message);
        dialogs.messages.clear();
    }
};

// "1,5" is neither 1.5 nor the 1 typed before the comma: the box says so, and Calculate
// refuses instead of using the older amount.
TEST_F(GridStates, AnAmountThatIsNoNumberIsShownAndRefused) {
    fill_plate();
    mark_calibration();
    pencil();
    QTest::keyClick(box("A2"), Qt::Key_Backspace);
    QTest::keyClicks(box("A2"), "1,5");
    EXPECT_EQ(box_colour(*app, 1, 2), kInvalid);
    EXPECT_NE(box("A2")->toolTip().toStdString().find("'1,5'"), std::string::npos);
    EXPECT_EQ(box_colour(*app, 1, 1), kOrange);  // the others are fine
    pencil();
    calculate();
    expect_refused("The amount of A2 is not a number: '1,5'");
    EXPECT_FALSE(app->program.is_calibration_ready);
    EXPECT_TRUE(app->program.result.empty());
    const auto dialogs_shown = dialogs.filters.size();
    menu_entry("Easy calibration", "Save calibration setup")->trigger();
    expect_refused("The amount of A2 is not a number: '1,5'");  // nor saved as the older one
    menu_entry("File", "Save dntp result")->trigger();
    expect_refused("The amount of A2 is not a number: '1,5'");
    EXPECT_EQ(dialogs.filters.size(), dialogs_shown);
    // Closing with Save is refused the same way, and the window stays open with the work.
    dialogs.answers = {Dialogs::UnsavedAnswer::Save};
    app->program_window->close();
    expect_refused("The amount of A2 is not a number: '1,5'");
    EXPECT_FALSE(app->program_window->isHidden());
    EXPECT_EQ(dialogs.filters.size(), dialogs_shown);

    pencil();
    QTest::keyClick(box("A2"), Qt::Key_Backspace);
    QTest::keyClick(box("A2"), Qt::Key_Backspace);  // "1"
    EXPECT_EQ(box_colour(*app, 1, 2), kOrange);
    EXPECT_TRUE(box("A2")->toolTip().isEmpty());
    pencil();
    calculate();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(text("A2"), "1.0");
}

// A number that is no amount of a standard (negative, zero, infinite) is refused by
// Calculate naming the well, and nothing is calculated with it.
TEST_F(GridStates, AnAmountThatIsNoPositiveFiniteNumberIsRefused) {
    fill_plate();
    mark_calibration();
    const std::pair<const char*, const char*> cases[] = {
        {"-2", "-2.0"}, {"0", "0.0"}, {"1e400", "inf"}};
    for (const auto& [typed, shown] : cases) {
        pencil();
        box("A2")->clear();
        QTest::keyClicks(box("A2"), typed);
        pencil();
        calculate();
        expect_refused(std::string("The amount of A2 must be a finite number above 0, not ") +
                       shown + ".");
        EXPECT_FALSE(app->program.is_calibration_ready) << typed;
        EXPECT_TRUE(app->program.result.empty()) << typed;
    }
}

// An orange well whose box reads "abc" is no sample: it gets no amount from the line, and
// the pencil's recalculation is refused like Calculate.
TEST_F(GridStates, AnOrangeWellReadingTextGetsNoSampleAmount) {
    calculated_plate();
    click("B1");
    pencil();
    QTest::keyClicks(box("B1"), "abc");
    pencil();
    expect_refused("The amount of B1 is not a number: 'abc'");
    EXPECT_EQ(colour("B1"), kOrange);
    EXPECT_EQ(text("B1"), "abc");
    calculate();
    expect_refused("The amount of B1 is not a number: 'abc'");
    EXPECT_EQ(text("B1"), "abc");
}

// The calculation drops a calibration well without data from calib_all; the grid drops it
// too instead of leaving it orange with its amount.
TEST_F(GridStates, AWellWithoutDataLeavesTheGridsCalibration) {
    calculated_plate();
    click("C1");
    pencil();
    QTest::keyClicks(box("C1"), "5");
    pencil();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_FALSE(app->program.calib_all.contains("C1"));
    EXPECT_EQ(colour("C1"), kWhite);
    EXPECT_EQ(text("C1"), "");
    EXPECT_FALSE(shows_box("C1"));
}

TEST_F(GridStates, ResetDuringAmountEntryReturnsEveryCellToItsButton) {
    fill_plate();
    boxes_shown();
    menu_entry("File", "Reset everything")->trigger();
    expect_only_buttons();
    EXPECT_TRUE(app->program.calib_all.empty());
}

TEST_F(GridStates, QuantStudioImportDuringAmountEntryReturnsEveryCellToItsButton) {
    fill_plate();
    boxes_shown();
    dialogs.paths = {example("quantstudio_plate.xlsx")};
    menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
    ASSERT_TRUE(dialogs.messages.empty());
    expect_only_buttons();
    EXPECT_TRUE(app->program.calib_all.empty());
}

TEST_F(GridStates, OpeningAnAnalysisDuringAmountEntryReturnsEveryCellToItsButton) {
    test::TempDir dir;
    const std::string path = dir.file("plate.dntp");
    calculated_plate();
    dialogs.paths = {path};
    menu_entry("File", "Save dntp result")->trigger();
    ASSERT_TRUE(dialogs.messages.empty());

    click("C5");
    pencil();
    ASSERT_TRUE(shows_box("C5"));
    dialogs.paths = {path};
    menu_entry("File", "Open dntp file")->trigger();
    ASSERT_TRUE(dialogs.messages.empty());
    expect_only_buttons();
    EXPECT_EQ(colour("A1"), kOrange);
}

}  // namespace
}  // namespace tavrell
