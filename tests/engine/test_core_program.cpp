/*
 * Checks the state that FitterProgram starts with and returns to, the conversion between well keys
 * and plate positions, the model functions, and the matching of a trace to the time axis. The
 * state tests dirty a program, clear it and look at what remains, once against a fresh program;
 * the rest call free functions on small inputs whose results can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "engine/core_program.hpp"

using namespace tavrell;

TEST(CoreProgram, ConstructionAndResetDifferOnlyInSlope) {
    FitterProgram fresh;
    EXPECT_EQ(fresh.slope, Number::whole(0));
    EXPECT_DOUBLE_EQ(fresh.fig.wspace, 0.3);
    ASSERT_EQ(fresh.fig.panels.size(), 2u);
    EXPECT_EQ(&fresh.ax, &fresh.fig.panels[0]);
    EXPECT_EQ(&fresh.ax2, &fresh.fig.panels[1]);

    FitterProgram used;
    used.raw["A1"] = {1, 2, 3};
    used.calib_all["A1"] = Number(10.0);
    used.Akaike_single.push_back("A1");
    used.R2 = Number(0.9);
    used.is_calibration_ready = true;
    used.split_j = 1;
    used.ax.title = "t";
    used.ax2.series.push_back(Series{});
    const Panel* left = &used.ax;
    used.clear_everything();

    EXPECT_FALSE(used.slope.has_value());
    // A fresh program has slope 0 and a cleared one has none, so the slope is levelled here before
    // the two states are compared as a whole.
    used.slope = fresh.slope;
    EXPECT_EQ(used.state(), fresh.state());
    EXPECT_TRUE(used.ax.empty());
    EXPECT_TRUE(used.ax2.empty());
    EXPECT_EQ(&used.ax, left);  // same panels, so the canvas stays valid
}

TEST(CoreProgram, ClearSubplotEmptiesOnePanel) {
    FitterProgram p;
    p.ax.title = "left";
    p.ax2.title = "right";
    p.ax2.legend = true;
    // Panels are numbered from 1; a number that matches neither leaves both as they are.
    p.clear_subplot(3);
    EXPECT_EQ(p.ax.title, "left");
    EXPECT_EQ(p.ax2.title, "right");
    p.clear_subplot(2);
    EXPECT_TRUE(p.ax2.empty());
    EXPECT_EQ(p.ax.title, "left");
    p.clear_subplot(1);
    EXPECT_TRUE(p.ax.empty());
}

TEST(CoreProgram, WellKeys) {
    EXPECT_EQ(keys_to_index("C10"), std::make_pair(3, 10));
    EXPECT_EQ(keys_to_index("B7"), std::make_pair(2, 7));
    EXPECT_EQ(keys_to_index("A1"), std::make_pair(1, 1));
    EXPECT_EQ(keys_to_index("H12"), std::make_pair(8, 12));
    for (const char* bad : {"A", "A100", "", "AB", "A1x", "A-1"})
        EXPECT_THROW(keys_to_index(bad), Failure) << bad;
    EXPECT_EQ(keys_to_index("Z9"), std::make_pair(26, 9));  // no range test

    EXPECT_EQ(index_to_keys(3, 10), "C10");
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 12; ++column) {
            std::string key = index_to_keys(row, column);
            auto [r, c] = keys_to_index(key);
            EXPECT_EQ(index_to_keys(r, c), key);
            EXPECT_TRUE(is_plate_well(key));
        }
    }
    for (const char* off : {"I1", "A13", "A0", "A01", "Cycle", "a1"})
        EXPECT_FALSE(is_plate_well(off));
}

TEST(CoreProgram, ModelFunctionsAtTimeZero) {
    // Both exponentials are 1 at time 0, so the result is -2 - 1 + 5 = 2.
    EXPECT_DOUBLE_EQ(double_exp_func(0.0, 2, 0.1, 1, 0.01, 5), 2.0);
    EXPECT_DOUBLE_EQ(single_exp_func(0.0, 2, 0.1, 5), 3.0);
    EXPECT_DOUBLE_EQ(lin(2.0, 3, 1), 7.0);
    auto y = double_exp_func(std::vector<double>{0, 1e6}, 2, 0.1, 1, 0.01, 5);
    EXPECT_DOUBLE_EQ(y[0], 2.0);
    // At t = 1e6 the exponents are -1e5 and -1e4, so both decays underflow to 0 and the offset 5
    // remains.
    EXPECT_DOUBLE_EQ(y[1], 5.0);
    EXPECT_EQ(lin(std::vector<double>{0, 1}, 2, 1), (std::vector<double>{1, 3}));
}

TEST(CoreProgram, TrimmedTracesTakeTheLastTimesOfTheAxis) {
    const std::vector<double> axis = {0, 30, 60, 90};
    // An empty trace gives an empty span, which must stay distinct from the nullopt of a trace
    // that does not fit the axis.
    auto times = [&](std::size_t readings) {
        auto span = trimmed_times(std::vector<double>(readings), axis);
        return span ? std::optional(std::vector<double>(span->begin(), span->end())) : std::nullopt;
    };
    EXPECT_EQ(times(2), (std::vector<double>{60, 90}));
    EXPECT_EQ(times(4), axis);
    EXPECT_EQ(times(0), std::vector<double>{});
    EXPECT_EQ(times(5), std::nullopt);  // longer than the axis: no times
}
