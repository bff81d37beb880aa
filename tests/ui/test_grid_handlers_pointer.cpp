// Pointing at the plate grid: the previews on the chart panels and the repaints they cost.
#include <algorithm>
#include <functional>
#include <string>

#include "engine/core_program.hpp"
#include "tests/ui/grid_fixture.hpp"

namespace tavrell {
namespace {

using Pointer = test::GridFixture;

// Labels of the marker series of a panel: draw_curve labels a well's points with its key.
std::vector<std::string> wells_drawn(const Panel& panel) {
    std::vector<std::string> keys;
    for (const Series& s : panel.series)
        if (s.kind == Series::Kind::Markers)
            keys.push_back(s.label);
    return keys;
}

bool has_mark(const Panel& panel) {
    return std::any_of(panel.series.begin(), panel.series.end(),
                       [](const Series& s) { return s.marker_area == 100; });
}

std::vector<std::string> every_fitted_well() {
    std::vector<std::string> keys;
    for (const auto& well : test::kPlate)
        keys.push_back(well.key);
    return keys;
}

TEST_F(Pointer, BeforeAnyFileAWellShowsAnEmptyPanelAndLeavingTheGridRedraws) {
    app->program.ax.title = "stale";
    enter(well("C4"));
    EXPECT_TRUE(app->program.ax.empty());
    EXPECT_EQ(dialogs.repaints, 1);
    leave(well("C4"));
    EXPECT_EQ(dialogs.repaints, 2);
    EXPECT_TRUE(app->program.ax2.empty());
    leave(app->ButtonBox);
    EXPECT_TRUE(app->program.ax.empty());
    EXPECT_EQ(dialogs.repaints, 3);
}

TEST_F(Pointer, AWellShowsOnlyItsOwnFit) {
    fill_plate();
    enter(well("B1"));
    EXPECT_EQ(wells_drawn(app->program.ax), std::vector<std::string>{"B1"});
    EXPECT_EQ(app->program.ax.series.size(), 2u);  // the points and the fitted curve
    EXPECT_EQ(dialogs.repaints, 1);

    enter(well("D7"));  // no trace: the panel texts only
    EXPECT_TRUE(app->program.ax.series.empty());
    EXPECT_EQ(app->program.ax.title, "Double exponential fit results");
    EXPECT_EQ(dialogs.repaints, 2);
}

TEST_F(Pointer, HeadersPencilAndLeavingTheGridShowEveryFit) {
    fill_plate();
    const struct {
        const char* name;
        std::function<void()> gesture;
    } gestures[] = {
        {"column header", [&] { enter(cell(0, 4)); }},
        {"row header", [&] { enter(cell(6, 0)); }},
        {"pencil", [&] { enter(cell(0, 0)); }},
        {"out of the grid", [&] { leave(app->ButtonBox); }},
    };
    for (const auto& g : gestures) {
        SCOPED_TRACE(g.name);
        enter(well("B1"));
        const int repaints = dialogs.repaints;
        g.gesture();
        EXPECT_EQ(wells_drawn(app->program.ax), every_fitted_well());
        EXPECT_EQ(dialogs.repaints, repaints + 1);
    }
}

TEST_F(Pointer, CalibrationWellInTheLineIsMarkedUntilThePointerLeaves) {
    calculated_plate();
    const Panel line = app->program.ax2;
    const int repaints = dialogs.repaints;

    enter(well("A3"));
    EXPECT_EQ(wells_drawn(app->program.ax)[0], "A3");
    EXPECT_TRUE(has_mark(app->program.ax2));
    EXPECT_EQ(dialogs.repaints, repaints + 2);

    leave(well("A3"));
    EXPECT_EQ(app->program.ax2, line);  // redrawn without the mark
    EXPECT_EQ(dialogs.repaints, repaints + 3);
    EXPECT_EQ(wells_drawn(app->program.ax)[0], "A3");  // the left panel stays
}

TEST_F(Pointer, WellsOutsideTheLineGetNoMark) {
    calculated_plate();
    right_click(well("A4"));  // excluded: grey
    click("A2");
    click("A2");  // orange again, text empty
    const struct {
        const char* key;
        const char* why;
    } wells[] = {{"A4", "grey"}, {"A5", "rejected"}, {"A2", "no text"}, {"B1", "sample"}};
    for (const auto& w : wells) {
        SCOPED_TRACE(w.why);
        const int repaints = dialogs.repaints;
        enter(well(w.key));
        EXPECT_FALSE(has_mark(app->program.ax2));
        EXPECT_EQ(dialogs.repaints, repaints + 1);
        leave(well(w.key));
    }
    // Orange with an amount but not in the line: marked only once it enters the line.
    set_role(1, 5, Role::Calibration);
    const int repaints = dialogs.repaints;
    enter(well("A5"));
    EXPECT_FALSE(has_mark(app->program.ax2));
    EXPECT_EQ(dialogs.repaints, repaints + 2);
}

}  // namespace
}  // namespace tavrell
