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

}  // namespace
}  // namespace tavrell
