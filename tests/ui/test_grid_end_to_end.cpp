// The whole analysis on screen from the example CFX export: open, fit, mark the calibration
// wells by column, row and well, type their amounts, calculate, exclude and restore an
// outlier, preview a well and read the amounts on the grid.
#include <string>
#include <vector>

#include "engine/core_program.hpp"
#include "engine/number_text.hpp"
#include "tests/common/test_support.hpp"
#include "tests/ui/grid_fixture.hpp"
#include "ui/import_dialogs.hpp"

namespace tavrell {
namespace {

using EndToEnd = test::GridFixture;

// The example plate's calibration layout: columns 1 and 2, rows A to F, 2 to 12 pmol.
const std::vector<std::pair<std::string, std::string>> kLayout = {
    {"A1", "2"}, {"A2", "2"}, {"B1", "4"},  {"B2", "4"},  {"C1", "6"},  {"C2", "6"},
    {"D1", "8"}, {"D2", "8"}, {"E1", "10"}, {"E2", "10"}, {"F1", "12"}, {"F2", "12"}};

bool is_calibration(const std::string& key) {
    for (const auto& entry : kLayout)
        if (entry.first == key)
            return true;
    return false;
}

TEST_F(EndToEnd, ExampleExportAnalysedOnTheGrid) {
    dialogs.paths.push_back(test::fixture("../../examples/cfx_plate.xlsx"));
    menu_entry("File", "Open exported CFX")->trigger();
    ImportDialogs& imports = *app->imports;
    QTest::keyClicks(imports.scan_freq_box, "30");
    left_click(imports.no_CFX);
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text;
    ASSERT_EQ(app->program.double_fitted.size(), 96u);

    left_click(cell(0, 1));  // column 1, then its samples G1 and H1 out again
    click("G1");
    click("H1");
    left_click(cell(4, 0));  // row D, then all but D1 and D2 out again
    for (int i = 3; i <= 12; ++i)
        click(index_to_keys(4, i));
    for (const char* key : {"A2", "B2", "C2", "E2", "F2"})
        click(key);
    pencil();
    for (const auto& [key, amount] : kLayout) {
        ASSERT_TRUE(shows_box(key)) << key;
        QTest::keyClicks(box(key), QString::fromStdString(amount));
    }
    pencil();
    ASSERT_EQ(app->program.calib_all.size(), kLayout.size());

    calculate();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text;
    const FitterProgram& p = app->program;
    EXPECT_EQ(p.x_pmol.size(), kLayout.size());
    EXPECT_GT(p.R2->value, 0.999);
    for (int j = 1; j <= 8; ++j) {
        for (int i = 1; i <= 12; ++i) {
            const std::string key = index_to_keys(j, i);
            SCOPED_TRACE(key);
            if (is_calibration(key)) {
                EXPECT_EQ(colour(key), kOrange);
                EXPECT_EQ(text(key), number_text(p.calib_all.at(key)));
            } else if (key == "H11" || key == "H12") {
                EXPECT_EQ(text(key), "x");  // no dNTP: too little rise
            } else {
                const auto amount = read_number(text(key));
                ASSERT_TRUE(amount.has_value());
                EXPECT_GT(*amount, 1.0);  // the example's samples hold 1.5 to 11.5 pmol
                EXPECT_LT(*amount, 12.0);
            }
        }
    }

    right_click(well("F2"));  // an outlier out of the line and back
    EXPECT_EQ(colour("F2"), kGrey);
    EXPECT_EQ(p.x_pmol.size(), kLayout.size() - 1);
    right_click(well("F2"));
    EXPECT_EQ(colour("F2"), kOrange);
    EXPECT_EQ(p.x_pmol.size(), kLayout.size());

    enter(well("B5"));
    ASSERT_EQ(p.ax.series.size(), 2u);
    EXPECT_EQ(p.ax.series[1].label, "B5");
    leave(well("B5"));
    leave(app->ButtonBox);
    EXPECT_EQ(p.ax.series.size(), 2u * 96);
    EXPECT_TRUE(dialogs.messages.empty());
}

// The QuantStudio export of a 384-well block: the grid becomes 16 x 24, a calibration beyond
// H12 is chosen, typed and calculated, an outlier left out, P24 previewed; Reset gives 8 x 12.
TEST_F(EndToEnd, Plate384AnalysedOnThe16By24Grid) {
    dialogs.paths.push_back(test::fixture("readers/quantstudio_384.xlsx"));
    menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
    ImportDialogs& imports = *app->imports;
    QTest::keyClicks(imports.scan_freq_box_QS, "30");
    left_click(imports.submit_button);
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text;
    const FitterProgram& p = app->program;
    ASSERT_EQ(p.double_fitted.size(), 383u);
    ASSERT_EQ(app->plate.format(), kPlate384);
    ASSERT_EQ(app->button.size(), 17u);
    ASSERT_EQ(app->button[0].size(), 25u);
    EXPECT_EQ(cell(16, 0)->text(), "P");
    EXPECT_EQ(cell(0, 24)->text(), "24");

    left_click(cell(0, 23));  // column 23 (16 wells), then all but rows I to N out again
    for (const char* row : {"A", "B", "C", "D", "E", "F", "G", "H", "O", "P"})
        click(std::string(row) + "23");
    for (const char* row : {"I", "J", "K", "L", "M", "N"})
        click(std::string(row) + "24");
    const std::vector<std::pair<std::string, std::string>> layout = {
        {"I23", "2"},  {"I24", "2"},  {"J23", "4"},  {"J24", "4"},  {"K23", "6"},  {"K24", "6"},
        {"L23", "8"},  {"L24", "8"},  {"M23", "10"}, {"M24", "10"}, {"N23", "12"}, {"N24", "12"}};
    pencil();
    for (const auto& [key, amount] : layout) {
        ASSERT_TRUE(shows_box(key)) << key;
        QTest::keyClicks(box(key), QString::fromStdString(amount));
    }
    pencil();
    ASSERT_EQ(p.calib_all.size(), layout.size());
    calculate();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text;
    EXPECT_EQ(colour("I23"), kOrange);
    EXPECT_EQ(p.x_pmol.size(), layout.size());
    const double r2_with_outlier = p.R2->value;

    right_click(well("N24"));  // read three times too high
    EXPECT_EQ(colour("N24"), kGrey);
    EXPECT_EQ(p.x_pmol.size(), layout.size() - 1);
    EXPECT_GT(p.R2->value, r2_with_outlier);
    EXPECT_GT(p.R2->value, 0.999);
    for (const char* key : {"A1", "H12", "I13", "O24"}) {
        const auto amount = read_number(text(key));
        ASSERT_TRUE(amount.has_value()) << key;
        EXPECT_GT(*amount, 1.0) << key;  // samples of 1.5 to 11.5 pmol
        EXPECT_LT(*amount, 12.0) << key;
    }
    EXPECT_EQ(text("P24"), "x");  // no dNTP

    enter(well("P24"));
    ASSERT_EQ(p.ax.series.size(), 2u);
    EXPECT_EQ(p.ax.series[1].label, "P24");
    leave(well("P24"));
    leave(app->ButtonBox);

    menu_entry("File", "Reset everything")->trigger();
    EXPECT_EQ(app->plate.format(), kPlate96);
    EXPECT_EQ(app->button.size(), 9u);
    EXPECT_EQ(app->button[0].size(), 13u);
}

}  // namespace
}  // namespace tavrell
