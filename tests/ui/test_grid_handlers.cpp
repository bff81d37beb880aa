// Marking calibration wells, typing amounts, calculating and excluding outliers on the real
// plate grid.
#include <QApplication>
#include <QTest>

#include "engine/core_program.hpp"
#include "tests/ui/grid_fixture.hpp"

namespace tavrell {
namespace {

using Grid = test::GridFixture;

// Compared with the whole message, so a change to its wording must be made here too.
constexpr const char* kNoLine =
    "The calibration wells were not specified or they were ejected by the built-in checkpoints "
    "of the software. If you specified the calibration wells with the values, please look at the "
    "Parameter sheet of the Excel file for the reason.";

// A click only colours the well; its amount enters calib_all through the text box.
TEST_F(Grid, ClickedWellIsOrangeButHasNoAmountUntilOneIsTyped) {
    click("C3");
    EXPECT_EQ(colour("C3"), kOrange);
    EXPECT_EQ(text("C3"), "");
    EXPECT_TRUE(app->program.calib_all.empty());
}

// insert changes the text without any key event, so an amount read on key releases alone would be
// missed here.
TEST_F(Grid, AnAmountEditedWithoutKeysCountsToo) {
    fill_plate();
    click("A1");
    pencil();
    box("A1")->insert("7.5");  // as a paste or a dropped text: no key is released
    EXPECT_EQ(text("A1"), "7.5");
    EXPECT_EQ(app->program.calib_all.at("A1"), Number(7.5));
}

TEST_F(Grid, TypingFollowsEveryKeyAndErasingKeepsTheLastAmount) {
    fill_plate();
    click("A1");
    pencil();
    ASSERT_TRUE(shows_box("A1"));
    const auto& calib_all = app->program.calib_all;
    // One row for each key: the point alone leaves "2.", which still reads as 2, and the 5 makes
    // it 2.5.
    const struct {
        char key;
        const char* shown;
        double amount;
    } keys[] = {{'2', "2", 2.0}, {'.', "2.", 2.0}, {'5', "2.5", 2.5}};
    for (const auto& k : keys) {
        QTest::keyClick(box("A1"), k.key);
        EXPECT_EQ(text("A1"), k.shown);
        EXPECT_EQ(calib_all.at("A1"), Number(k.amount));
    }
    for (const char* shown : {"2.", "2", ""}) {
        QTest::keyClick(box("A1"), Qt::Key_Backspace);
        EXPECT_EQ(text("A1"), shown);
    }
    EXPECT_EQ(calib_all.at("A1"), Number(2.0));  // "2." read as 2, the empty text not at all
    // The 2 is read on its own first, and then neither "2," nor "2,5" reads, so the amount stays
    // at 2.
    QTest::keyClicks(box("A1"), "2,5");          // a decimal comma does not read
    EXPECT_EQ(calib_all.at("A1"), Number(2.0));

    pencil();
    calculate();  // refused: the typed text is no amount
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_EQ(dialogs.messages[0].text, "The amount of A1 is not a number: '2,5'");
    EXPECT_EQ(text("A1"), "2,5");
    EXPECT_EQ(dialogs.repaints, 0);

    pencil();
    // Takes "2,5" away again. The box ends empty, which is not refused as a bad number, and the
    // amount of 2 kept from before is used.
    for (int n = 0; n < 3; ++n)
        QTest::keyClick(box("A1"), Qt::Key_Backspace);
    pencil();
    dialogs.messages.clear();
    calculate();  // one calibration well gives no line, yet the grid shows the amount
    EXPECT_EQ(text("A1"), "2.0");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_EQ(dialogs.messages[0].text, kNoLine);
}

TEST_F(Grid, CalculateShowsAmountsResultsAndRejectedWells) {
    fill_plate();
    mark_calibration();
    set_text(3, 1, "keep");          // C1: no fit, so no result
    EXPECT_EQ(dialogs.repaints, 0);  // amount entry alone starts no calculation
    calculate();

    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.repaints, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the wait cursor is gone again
    // Marked wells show their known amounts, orange if used and grey if rejected, as A5. B1 and B2
    // are samples read off the line and shown to one decimal: 12.345 appears as 12.3. B3 gets the
    // failure mark, and C1 without a result keeps its text.
    const struct {
        const char* key;
        const char* shown;
        const char* colour;
    } cells[] = {
        {"A1", "1.0", kOrange}, {"A4", "10.0", kOrange}, {"A5", "3.0", kGrey},
        {"B1", "3.0", kWhite},  {"B2", "12.3", kWhite},  {"B3", "x", kWhite},
        {"C1", "keep", kWhite},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(text(c.key), c.shown);
        EXPECT_EQ(colour(c.key), c.colour);
    }
    EXPECT_NEAR(app->program.result.at("B2").amount().value, 12.345, 1e-9);
    EXPECT_EQ(app->program.x_pmol.size(), 4u);
    EXPECT_FALSE(app->program.ax2.series.empty());  // the calibration line is drawn
}

TEST_F(Grid, FailedCalculationIsShownAndTheGridStillRefreshed) {
    calculated_plate();
    const int repaints = dialogs.repaints;
    click("C1");  // a calibration well without data
    pencil();
    QTest::keyClicks(box("C1"), "5");
    pencil();  // returning to the buttons recalculates
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_EQ(dialogs.messages[0].text,
              "No data available to the 'C1' well. Please look at your imported xlsx file, if "
              "this well has any missing data.");
    EXPECT_EQ(dialogs.repaints, repaints + 1);
    EXPECT_EQ(colour("A5"), kGrey);  // rejected again before the failure
    EXPECT_EQ(text("B2"), "12.3");   // earlier results stay shown
    // Typing had put the 5 into calib_all, so the failed calculation took C1 out again.
    EXPECT_FALSE(app->program.calib_all.contains("C1"));
    // The wait cursor has to go on the error path too, or it would stay for the whole application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Grid, PencilSwapsOrangeCellsOnlyAndRecalculatesAfterACalculation) {
    fill_plate();
    for (const char* key : {"A1", "B2", "H12"})
        click(key);
    // Box and button of B2 get different texts, so copying in either direction would show.
    set_box_text("B2", "0.5");
    set_well_text("B2", "button text");
    // C3 is marked but grey, so it must keep its button when the orange wells swap.
    set_role(3, 3, Role::LeftOut);  // C3

    pencil();
    for (int j = 1; j <= 8; ++j) {
        for (int i = 1; i <= 12; ++i) {
            const std::string key = index_to_keys(j, i);
            const bool orange = key == "A1" || key == "B2" || key == "H12";
            SCOPED_TRACE(key);
            EXPECT_EQ(shows_box(key), orange);
            EXPECT_EQ(well(key)->isHidden(), orange);
            EXPECT_EQ(box_colour(*app, j, i), orange ? kOrange : kWhite);
        }
    }
    EXPECT_EQ(box("B2")->text(), "0.5");  // nothing is copied either way
    pencil();
    EXPECT_FALSE(shows_box("A1") || shows_box("B2") || shows_box("H12"));
    EXPECT_EQ(text("B2"), "button text");
    EXPECT_EQ(dialogs.repaints, 0);  // no calculation has succeeded yet

    for (const auto& [key, amount] : test::kAmounts)
        app->program.calib_all[key] = Number(std::stod(amount));
    // Once this calculation has succeeded, the pencil recalculates when it returns to the buttons,
    // but not when it shows the boxes.
    calculate();
    const int repaints = dialogs.repaints;
    pencil();
    EXPECT_EQ(dialogs.repaints, repaints);  // now showing the boxes
    pencil();
    EXPECT_EQ(dialogs.repaints, repaints + 1);
}

TEST_F(Grid, PencilWithoutOrangeWellsDoesNothing) {
    pencil();
    EXPECT_FALSE(shows_box("A1"));
    calculated_plate();
    // Only orange wells are clicked, because a click on a grey one would take it back as
    // calibration. The colour is asked anew at each turn, since each click recalculates.
    for (const auto& [key, amount] : test::kAmounts)
        if (colour(key) == kOrange)
            click(key);  // each deselection recalculates
    const int repaints = dialogs.repaints;
    // Compared by number and not with zero, as removing the wells one by one may end without a
    // line and bring messages of its own.
    const auto messages = dialogs.messages.size();
    pencil();
    EXPECT_EQ(dialogs.repaints, repaints);
    EXPECT_EQ(dialogs.messages.size(), messages);
    for (int j = 1; j <= 8; ++j)
        for (int i = 1; i <= 12; ++i)
            EXPECT_FALSE(shows_box(index_to_keys(j, i)));
}

// A column header and a row header select their wells whatever their colour, and deselect
// them without recalculating.
TEST_F(Grid, HeadersSelectAndDeselectTheirWells) {
    // i is the column and j the row, and cell takes the row first: {1, 0} is the header above
    // column 1.
    const struct {
        const char* name;
        int i, j;
        std::vector<std::string> wells;
    } headers[] = {
        {"column 1", 1, 0, {"A1", "B1", "C1", "D1", "E1", "F1", "G1", "H1"}},
        {"row A",
         0,
         1,
         {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "A11", "A12"}},
    };
    for (const auto& header : headers) {
        SCOPED_TRACE(header.name);
        // Both rounds start from the same plate: program, grid and messages are cleared, or the
        // marks of the first header would carry over into the second.
        app->program.clear_everything();
        button_clear(*app);
        dialogs.messages.clear();
        calculated_plate();
        const AnalysisState before = app->program.state();
        const int repaints = dialogs.repaints;

        left_click(cell(header.j, header.i));
        EXPECT_EQ(button_colour(*app, header.j, header.i), kOrange);
        for (const std::string& key : header.wells) {
            EXPECT_EQ(colour(key), kOrange) << key;
            EXPECT_EQ(text(key), "") << key;  // emptied once a calculation has succeeded
        }
        EXPECT_TRUE(app->program.state() == before);  // no map changes

        left_click(cell(header.j, header.i));
        EXPECT_EQ(button_colour(*app, header.j, header.i), kWhite);
        for (const std::string& key : header.wells) {
            EXPECT_EQ(colour(key), kWhite) << key;
            EXPECT_FALSE(app->program.calib_all.contains(key)) << key;
            // A5 was rejected and so sat in zero; leaving it there would keep a well in the
            // calibration lists that is no longer marked.
            EXPECT_FALSE(app->program.zero.contains(key)) << key;
        }
        EXPECT_EQ(dialogs.repaints, repaints);  // no recalculation
        EXPECT_EQ(app->program.result, before.result);
        EXPECT_EQ(text("B2"), "12.3");
    }
}

// No calculation has succeeded yet, so selecting leaves the text alone; after one, the same click
// empties it, as HeadersSelectAndDeselectTheirWells shows.
TEST_F(Grid, HeaderSelectsWithoutEmptyingTextsBeforeACalculation) {
    set_well_text("B3", "note");
    left_click(cell(0, 3));
    EXPECT_EQ(colour("B3"), kOrange);
    EXPECT_EQ(text("B3"), "note");
}

TEST_F(Grid, DeselectedCellShowingItsAmountBoxReturnsToItsButton) {
    click("B4");
    left_click(cell(0, 4));  // column 4 selected
    pencil();
    ASSERT_TRUE(shows_box("B4"));
    QTest::keyClicks(box("B4"), "7");
    // The 7 is already in calib_all at this point, so deselecting has to undo the entry too: the
    // box is emptied and hidden and the amount forgotten.
    left_click(cell(0, 4));  // and deselected during amount entry
    EXPECT_FALSE(shows_box("B4"));
    EXPECT_EQ(box_colour(*app, 2, 4), kWhite);
    EXPECT_EQ(box("B4")->text(), "");
    EXPECT_FALSE(app->program.calib_all.contains("B4"));
}

TEST_F(Grid, CalculatingDuringAmountEntryReturnsGreyCellsToTheirButtons) {
    fill_plate();
    mark_calibration();
    pencil();  // amount boxes shown again
    // A5 enters orange with its box shown and leaves grey. It must get its button back here,
    // because the pencil swaps orange cells only.
    calculate();
    EXPECT_EQ(colour("A5"), kGrey);
    EXPECT_FALSE(shows_box("A5"));
    EXPECT_EQ(text("A5"), "3.0");
    EXPECT_TRUE(shows_box("A1"));  // still orange: amount entry goes on
    pencil();
    EXPECT_FALSE(shows_box("A1"));
}

TEST_F(Grid, DeselectingAWellRecalculatesOnlyAfterACalculation) {
    fill_plate();
    mark_calibration();
    // An orange well is deselected by a click: its text and amount go. No calculation has
    // succeeded, so nothing is recalculated.
    click("A4");
    EXPECT_EQ(colour("A4"), kWhite);
    EXPECT_EQ(text("A4"), "");
    EXPECT_FALSE(app->program.calib_all.contains("A4"));
    EXPECT_EQ(dialogs.repaints, 0);

    click("A4");
    pencil();
    QTest::keyClicks(box("A4"), "10");
    pencil();
    calculate();
    ASSERT_EQ(app->program.x_pmol.size(), 4u);
    const int repaints = dialogs.repaints;
    click("A4");
    EXPECT_EQ(dialogs.repaints, repaints + 1);
    EXPECT_EQ(app->program.x_pmol.size(), 3u);
    EXPECT_EQ(colour("A4"), kWhite);
    EXPECT_EQ(text("A4"), "10.0");  // now a sample well, quantified on the line
}

TEST_F(Grid, RightClickDoesNothingBeforeACalculationOrOutsideTheWells) {
    fill_plate();
    mark_calibration();
    right_click(well("A4"));
    EXPECT_EQ(colour("A4"), kOrange);
    calculate();
    const AnalysisState before = app->program.state();
    const int repaints = dialogs.repaints;
    // An unmarked well, a column header, a row header and the corner in turn; none of them can be
    // excluded.
    right_click(well("C5"));
    right_click(cell(0, 5));
    right_click(cell(3, 0));
    right_click(cell(0, 0));
    EXPECT_EQ(colour("C5"), kWhite);
    EXPECT_EQ(button_colour(*app, 0, 5), kWhite);
    EXPECT_EQ(dialogs.repaints, repaints);
    EXPECT_TRUE(app->program.state() == before);
}

TEST_F(Grid, RightClickExcludesAndReturnsAWellWithRecalculation) {
    calculated_plate();
    const auto& p = app->program;
    const int repaints = dialogs.repaints;

    right_click(well("A4"));
    EXPECT_EQ(colour("A4"), kGrey);
    // outer keeps the known amount of the excluded well, and the line goes from four points to
    // three.
    EXPECT_EQ(p.outer.at("A4"), Number(10.0));
    EXPECT_FALSE(p.calib_eff.contains("A4"));
    EXPECT_EQ(p.x_pmol.size(), 3u);
    EXPECT_EQ(dialogs.repaints, repaints + 1);
    EXPECT_EQ(text("A4"), "10.0");

    right_click(well("A4"));
    EXPECT_EQ(colour("A4"), kOrange);
    EXPECT_FALSE(p.outer.contains("A4"));
    EXPECT_TRUE(p.calib_eff.contains("A4"));
    EXPECT_EQ(p.x_pmol.size(), 4u);
    EXPECT_EQ(dialogs.repaints, repaints + 2);
}

TEST_F(Grid, ExclusionKeepsTheKnownAmountWhenTheTextWasEmptied) {
    calculated_plate();
    left_click(cell(0, 4));  // selecting column 4 after a calculation empties its texts
    ASSERT_EQ(text("A4"), "");
    right_click(well("A4"));
    EXPECT_EQ(colour("A4"), kGrey);
    // The button no longer shows 10.0, so the amount has to come from the program's own lists and
    // not from the text.
    EXPECT_EQ(app->program.outer.at("A4"), Number(10.0));
    EXPECT_FALSE(app->program.calib_eff.contains("A4"));
}

TEST_F(Grid, LeftClickTakesAnExcludedWellBack) {
    calculated_plate();
    right_click(well("A3"));
    ASSERT_EQ(colour("A3"), kGrey);
    const int repaints = dialogs.repaints;
    // On a grey well a left click takes the exclusion back, unlike on an orange one, where it
    // deselects.
    click("A3");
    EXPECT_EQ(colour("A3"), kOrange);
    EXPECT_FALSE(app->program.outer.contains("A3"));
    EXPECT_EQ(app->program.calib_all.at("A3"), Number(4.0));
    EXPECT_EQ(app->program.x_pmol.size(), 4u);
    EXPECT_EQ(dialogs.repaints, repaints + 1);
}

TEST_F(Grid, TakenBackRejectedWellTurnsGreyAgain) {
    calculated_plate();
    ASSERT_EQ(colour("A5"), kGrey);
    click("A5");
    EXPECT_EQ(colour("A5"), kGrey);
    right_click(well("A5"));
    EXPECT_EQ(colour("A5"), kGrey);
    EXPECT_TRUE(app->program.zero.contains("A5"));
    // One repaint each for the first calculation, the left click and the right click. Both clicks
    // recalculate, and the unchanged fit gets A5 rejected again.
    EXPECT_EQ(dialogs.repaints, 3);
}

TEST_F(Grid, WellNoLongerRejectedAfterARefitTurnsOrange) {
    calculated_plate();
    ASSERT_EQ(colour("A5"), kGrey);
    app->program.double_fitted.at("A5").params[kK2] = test::kAverageK2;  // as a refit gives
    // Each calculation judges the fits anew, so A5 leaves zero and joins calib_eff once its
    // parameter is back at the average.
    calculate();
    EXPECT_EQ(colour("A5"), kOrange);
    EXPECT_FALSE(app->program.zero.contains("A5"));
    EXPECT_TRUE(app->program.calib_eff.contains("A5"));
}

// An excluded well that is also rejected sits in both lists; deselecting it must clear both,
// or selecting it again would bring back an exclusion the user never made.
TEST_F(Grid, DeselectedWellLeavesEveryCalibrationList) {
    calculated_plate();
    right_click(well("A4"));
    // Makes the fit of A4 one that is rejected, on top of the exclusion by the right click; the
    // assertion below stops the test if both do not hold.
    app->program.double_fitted.at("A4").params[kK2] = 0.048;
    calculate();
    ASSERT_TRUE(app->program.zero.contains("A4") && app->program.outer.contains("A4"));

    left_click(cell(1, 0));
    left_click(cell(1, 0));  // row A selected and deselected
    EXPECT_FALSE(app->program.zero.contains("A4") || app->program.outer.contains("A4"));

    // With a good fit again, only a leftover exclusion could keep A4 from turning orange.
    app->program.double_fitted.at("A4").params[kK2] = test::kAverageK2;
    mark_calibration();
    calculate();
    EXPECT_EQ(colour("A4"), kOrange);
    EXPECT_TRUE(app->program.calib_eff.contains("A4"));
}

}  // namespace
}  // namespace tavrell
