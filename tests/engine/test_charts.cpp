/*
 * Checks what drawing leaves in a panel: the series, the axis texts, the title and the legend
 * flag. Each test that draws fills a FitterProgram by hand, mostly through the two helpers, so no
 * file is read and no curve is fitted, then compares the panel's fields. Panels compare by value,
 * so a copy taken before a call can prove that the call changed nothing. Calibration goes in two
 * steps, since the enlarged point is appended to what draw_calib has already put in the panel.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/charts.hpp"
#include "engine/core_program.hpp"

using namespace tavrell;

namespace {

// The order of the five values is that of double_exp_func after its time argument, so a record can
// be checked against that function directly.
FitRecord record(double a1, double k1, double a2, double k2, double y0) {
    FitRecord r;
    r.params = {a1, k1, a2, k2, y0};
    return r;
}

// Two wells fitted; the second has a trimmed trace shorter than the time axis.
void fitted_plate(FitterProgram& p) {
    p.raw["Time"] = {60, 120, 180, 240};
    p.lag_splitted["A1"] = {1, 2, 3, 4};
    p.lag_splitted["A2"] = {5, 6};
    p.double_fitted["A1"] = record(3, 0.01, 1, 0.001, 5);
    p.double_fitted["A2"] = record(2, 0.02, 1, 0.002, 7);
}

// The second pair, 2.0 pmol with amplitude 21, returns as the effective amount and first amplitude
// of B1, so the enlarged point lies on one already drawn.
void calibrated(FitterProgram& p, double slope, double intercept) {
    p.x_pmol = {Number(1.0), Number(2.0), Number(4.0)};
    p.calAmplitude = {10, 21, 39};
    p.slope = Number(slope);
    p.intercept = Number(intercept);
    p.R2 = Number(0.9987);
    p.calib_eff["B1"] = Number(2.0);
    p.double_fitted["B1"] = record(21, 0.01, 1, 0.001, 30);
}

}  // namespace

TEST(Charts, DrawCurveAddsCurveAndUnfilledMarkers) {
    FitterProgram p;
    fitted_plate(p);
    p.draw_curve(p.ax, "A1");
    p.draw_curve(p.ax, "A2");

    EXPECT_EQ(p.ax.xlabel, "Time (min)");
    EXPECT_EQ(p.ax.ylabel, "Fluorescence");
    EXPECT_EQ(p.ax.title, "Double exponential fit results");
    EXPECT_FALSE(p.ax.legend);
    // Each well adds its curve and then its markers, so A1 holds series 0 and 1 and A2 holds 2 and
    // 3.
    ASSERT_EQ(p.ax.series.size(), 4u);

    const Series& line = p.ax.series[0];
    EXPECT_EQ(line.kind, Series::Kind::Line);
    EXPECT_EQ(line.color, "lemonchiffon");
    EXPECT_EQ(line.label, "");
    EXPECT_EQ(line.x, (std::vector<double>{1, 2, 3, 4}));
    // The model is evaluated in seconds although x is in minutes: the reading at 120 s is drawn at
    // x = 2 with y = 5 - 3e^-1.2 - e^-0.12, about 3.21.
    EXPECT_DOUBLE_EQ(line.y[1], double_exp_func(120, 3, 0.01, 1, 0.001, 5));

    const Series& marks = p.ax.series[1];
    EXPECT_EQ(marks.kind, Series::Kind::Markers);
    EXPECT_EQ(marks.face_color, "none");
    EXPECT_EQ(marks.edge_color, "salmon");
    EXPECT_EQ(marks.marker_area, 22);
    EXPECT_EQ(marks.label, "A1");
    EXPECT_EQ(marks.y, p.lag_splitted["A1"]);

    // The short trace lines up with the end of the time axis.
    EXPECT_EQ(p.ax.series[3].x, (std::vector<double>{3, 4}));
    EXPECT_EQ(p.ax.series[2].x, (std::vector<double>{3, 4}));
    EXPECT_TRUE(p.ax2.empty());
}

TEST(Charts, DrawCurveWithMissingData) {
    FitterProgram p;
    p.raw["Time"] = {60, 120};
    p.lag_splitted["A1"] = {1, 2};
    p.draw_curve(p.ax, "A1");  // before any fit: nothing at all
    EXPECT_TRUE(p.ax.empty());

    // Once the program holds fits, a well that lacks a trace or a record still gets the title and
    // axis texts, but adds no series.
    fitted_plate(p);
    p.lag_splitted["C3"] = {1, 2};  // trimmed trace, no fit record
    p.draw_curve(p.ax, "C3");
    p.draw_curve(p.ax, "H12");  // no data at all
    EXPECT_EQ(p.ax.title, "Double exponential fit results");
    EXPECT_EQ(p.ax.xlabel, "Time (min)");
    EXPECT_TRUE(p.ax.series.empty());
}

TEST(Charts, CalibrationLabelForms) {
    EXPECT_EQ(calibration_label(152.3, -4.07, 0.998), "152.30x \u2013 4.07, $R^2$= 0.998");
    EXPECT_EQ(calibration_label(2.0, 0.0, 1.0), "2.00x + 0.00, $R^2$= 1.000");
    // The sign is taken before rounding: -0.004 prints as 0.00 but keeps its dash.
    EXPECT_EQ(calibration_label(2.0, -0.004, 0.5), "2.00x \u2013 0.00, $R^2$= 0.500");
    EXPECT_EQ(calibration_label(-0.52, 3.1, 0.9), "-0.52x + 3.10, $R^2$= 0.900");
}

TEST(Charts, DrawCalibClearsTheTargetAndDrawsLineAndPoints) {
    FitterProgram p;
    calibrated(p, 9.5, 0.6);
    // Leftovers in the target must vanish, while the other panel's title must survive.
    p.ax2.series.push_back(Series{});
    p.ax2.title = "old";
    p.ax.title = "left";
    p.draw_calib(p.ax2);

    ASSERT_EQ(p.ax2.series.size(), 2u);
    const Series& line = p.ax2.series[0];
    EXPECT_EQ(line.kind, Series::Kind::Line);
    EXPECT_EQ(line.color, "limegreen");
    EXPECT_EQ(line.x, (std::vector<double>{1, 2, 4}));
    EXPECT_DOUBLE_EQ(line.y[2], 9.5 * 4 + 0.6);
    EXPECT_EQ(line.label, "9.50x + 0.60, $R^2$= 0.999");
    const Series& points = p.ax2.series[1];
    EXPECT_EQ(points.kind, Series::Kind::Markers);
    EXPECT_EQ(points.face_color, "indianred");
    EXPECT_EQ(points.marker_area, 22);
    EXPECT_EQ(points.label, "data points");
    EXPECT_EQ(points.y, p.calAmplitude);
    EXPECT_TRUE(p.ax2.legend);
    EXPECT_EQ(p.ax2.xlabel, "dNTP (pmol)");
    EXPECT_EQ(p.ax2.ylabel, "Amplitude");
    EXPECT_EQ(p.ax2.title, "Calibration");
    EXPECT_EQ(p.ax.title, "left");

    Panel export_panel;
    p.draw_calib(export_panel);
    EXPECT_EQ(export_panel, p.ax2);
}

TEST(Charts, DrawCalibWithoutLineOrData) {
    FitterProgram p;
    calibrated(p, -0.52, NAN);
    p.draw_calib(p.ax2);  // no line, but points and their legend entry
    ASSERT_EQ(p.ax2.series.size(), 1u);
    EXPECT_EQ(p.ax2.series[0].label, "data points");
    EXPECT_TRUE(p.ax2.legend);

    p.calib_magnifier("B1");
    // The copy already holds the points and the enlarged one, so a draw that cleared the panel
    // before finding an input unset would show up as a difference.
    const Panel before = p.ax2;
    for (auto unset : {0, 1, 2}) {
        FitterProgram q;
        calibrated(q, 1, 1);
        q.ax2 = before;
        if (unset == 0)
            q.x_pmol.clear();
        if (unset == 1)
            q.slope.reset();
        if (unset == 2)
            q.R2.reset();
        q.draw_calib(q.ax2);
        EXPECT_EQ(q.ax2, before) << unset;  // enlarged point included
    }
}

TEST(Charts, CalibMagnifierEnlargesOneEffectiveCalibrationPoint) {
    FitterProgram p;
    calibrated(p, 9.5, 0.6);
    p.draw_calib(p.ax2);
    p.calib_magnifier("B1");
    ASSERT_EQ(p.ax2.series.size(), 3u);
    const Series& big = p.ax2.series.back();
    EXPECT_EQ(big.x, (std::vector<double>{2.0}));
    EXPECT_EQ(big.y, (std::vector<double>{21}));
    EXPECT_EQ(big.face_color, "indianred");
    EXPECT_EQ(big.edge_color, "black");
    EXPECT_EQ(big.marker_area, 100);
    // The label repeats that of the small points, and in_legend being off keeps a second entry out
    // of the legend.
    EXPECT_EQ(big.label, "data points");
    EXPECT_FALSE(big.in_legend);

    const Panel before = p.ax2;
    p.double_fitted["C1"] = record(5, 0.01, 1, 0.001, 9);  // fitted, not effective calibration
    p.calib_all["C1"] = Number(3.0);
    p.calib_magnifier("C1");
    p.calib_eff["D1"] = Number(1.0);  // effective, no fit record
    p.calib_magnifier("D1");
    EXPECT_EQ(p.ax2, before);
}
