#include <QFontMetricsF>
#include <QImage>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <thread>

#include "render/chart_render.hpp"
#include "tests/common/chart_fixture.hpp"
#include "tests/common/test_support.hpp"

using namespace tavrell;
using namespace tavrell::test;

namespace {

// The single panel as the report lays it out.
PanelLayout report_layout(const Panel& panel, int width = 640, int height = 480) {
    RenderStyle style;
    style.size = QSize(width, height);
    style.shared_power = true;
    return layout_figure(std::span(&panel, 1), 0.0, style).at(0);
}

}  // namespace

TEST(ChartRender, PanelImageShowsTheNamedColours) {
    Panel panel;
    panel.series.push_back(line({0, 10}, {0, 10}, "limegreen", "line"));
    panel.series.push_back(markers({2, 4, 6, 8}, {7, 5, 3, 1}, "indianred", "indianred", 22));
    panel.series.push_back(markers({1, 3, 5, 9}, {9, 9, 9, 9}, "none", "salmon", 22));
    QImage image = QImage::fromData(render_panel_png(panel, 640, 480), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 480));
    EXPECT_GT(pixels_near(image, QColor(0x32, 0xCD, 0x32)), 50);      // limegreen line
    EXPECT_GT(pixels_near(image, QColor(0xCD, 0x5C, 0x5C)), 40);      // indianred points
    EXPECT_GT(pixels_near(image, QColor(0xFA, 0x80, 0x72), 40), 10);  // salmon edges
}

TEST(ChartRender, UnfilledMarkersShowOnlyTheirEdge) {
    Panel panel;
    panel.series.push_back(markers({0, 1}, {0, 1}, "none", "salmon", 400));  // 20 pt wide
    QImage image = render_panel_image(panel);
    QPointF centre = report_layout(panel).to_pixels(0, 0);
    EXPECT_EQ(image.pixelColor(centre.toPoint()), QColor(Qt::white));
    // Area in square points -> diameter of its square root in points, at the image's resolution:
    // the edge lies 10 pt from the centre.
    double radius = 10.0 * image.logicalDpiY() / 72.0;
    QColor edge = image.pixelColor((centre + QPointF(radius, 0)).toPoint());
    EXPECT_NEAR(edge.red(), 0xFA, 40);
    EXPECT_NEAR(edge.green(), 0x80, 60);
    EXPECT_EQ(image.pixelColor((centre + QPointF(radius + 4, 0)).toPoint()), QColor(Qt::white));
}

TEST(ChartRender, EmptyPanelRenders) {
    QByteArray png = render_panel_png(Panel{});
    EXPECT_FALSE(png.contains("pHYs"));  // shown pixel for pixel in a spreadsheet
    QImage image = QImage::fromData(png, "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 480));
}

TEST(ChartRender, NonFiniteValuesDoNotSpoilThePanel) {
    // A diverging fit can give infinite curve values; missing values are gaps.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Panel panel;
    panel.series.push_back(line({0, 1, 2, 3}, {1, inf, nan, 4}, "limegreen", "line"));
    panel.series.push_back(markers({0, 1, nan}, {2, -inf, 3}, "indianred", "indianred", 22, "p"));
    panel.legend = true;
    QImage image = QImage::fromData(render_panel_png(panel), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(pixels_near(image, QColor(0xCD, 0x5C, 0x5C)), 10);  // the finite point is drawn

    // The ranges follow the finite data, with a little room around it.
    PanelLayout layout = report_layout(panel);
    EXPECT_TRUE(layout.x.lower < 0 && layout.x.lower > -0.5 && layout.x.upper > 3 &&
                layout.x.upper < 3.5);
    EXPECT_TRUE(layout.y.lower < 1 && layout.y.lower > 0.5 && layout.y.upper > 4 &&
                layout.y.upper < 4.5);
}

TEST(ChartRender, TextsAndMathMarkup) {
    EXPECT_EQ(shown_text("152.30x \u2013 4.07, $R^2$= 0.998"),
              QString("152.30x \u2013 4.07, R\u00B2= 0.998"));
    EXPECT_EQ(shown_text("Time (min)"), QString("Time (min)"));

    Panel panel;
    panel.title = "Calibration";
    panel.xlabel = "dNTP (pmol)";
    panel.ylabel = "Amplitude";
    panel.series.push_back(line({1, 2}, {3, 4}, "limegreen", "1.00x + 2.00, $R^2$= 1.000"));
    panel.series.push_back(markers({1, 2}, {3, 4}, "indianred", "indianred", 22, "data points"));
    Series enlarged = markers({1}, {3}, "indianred", "black", 100, "data points");
    enlarged.in_legend = false;
    panel.series.push_back(enlarged);
    panel.series.push_back(markers({1}, {3}, "indianred", "black", 22));  // no label
    panel.legend = true;

    PanelLayout layout = report_layout(panel);
    EXPECT_EQ(layout.xlabel, "dNTP (pmol)");
    EXPECT_EQ(layout.ylabel, "Amplitude");
    EXPECT_EQ(layout.title, "Calibration");
    // Only labelled series that belong in the legend.
    EXPECT_EQ(layout.legend_series, (std::vector<int>{0, 1}));
    EXPECT_EQ(layout.series_names[0], QString("1.00x + 2.00, R\u00B2= 1.000"));
    EXPECT_FALSE(layout.legend_box.isEmpty());
}

TEST(ChartRender, LegendAvoidsTheData) {
    // Points crowd the upper-right and lower-left corners: the legend goes elsewhere.
    Panel panel;
    std::vector<double> x, y;
    for (int i = 0; i <= 20; ++i) {
        x.push_back(i);
        y.push_back(i);
    }
    panel.series.push_back(markers(x, y, "indianred", "indianred", 22, "data points"));
    panel.series.push_back(line(x, y, "limegreen", "line"));
    panel.legend = true;
    PanelLayout layout = report_layout(panel);
    QRectF box = layout.legend_box;
    EXPECT_TRUE(layout.frame.contains(box));
    for (int i = 0; i <= 20; ++i)
        EXPECT_FALSE(box.contains(layout.to_pixels(i, i)))
            << "point " << i << " hidden by the legend";
    // A free upper-left corner is the first choice after the occupied upper right.
    EXPECT_LT(box.center().x(), layout.frame.center().x());
    EXPECT_LT(box.center().y(), layout.frame.center().y());
}

TEST(ChartRender, YTickLabelsShareOnePowerOfTen) {
    Panel panel;
    panel.series.push_back(line({0, 10}, {1000, 5000}, "limegreen"));
    PanelLayout layout = report_layout(panel);
    EXPECT_EQ(layout.power_text, QString("\u00D710\u00B3"));
    ASSERT_EQ(layout.y.ticks.size(), layout.y.labels.size());
    for (size_t i = 0; i < layout.y.ticks.size(); ++i) {
        EXPECT_GE(layout.y.ticks[i], layout.y.lower);
        EXPECT_LE(layout.y.ticks[i], layout.y.upper);
        EXPECT_NEAR(layout.y.labels[i].toDouble() * 1000.0, layout.y.ticks[i], 1e-9 * 5000)
            << layout.y.labels[i].toStdString();
    }
    EXPECT_GE(layout.y.ticks.size(), 3u);
    // The power text sits just above the top-left corner of the axes, inside the image.
    EXPECT_NEAR(layout.power_anchor.x(), layout.frame.left(), 1.0);
    EXPECT_NEAR(layout.power_anchor.y(), layout.frame.top(), 3.0);
    EXPECT_GT(layout.frame.top(), QFontMetricsF(QFont()).height());

    // Small values and negative powers.
    Panel small;
    small.series.push_back(line({0, 1}, {0.002, 0.004}, "limegreen"));
    EXPECT_EQ(report_layout(small).power_text, QString("\u00D710\u207B\u00B3"));

    // Values of order one need no power.
    Panel unit;
    unit.series.push_back(line({0, 1}, {1, 5}, "limegreen"));
    EXPECT_TRUE(report_layout(unit).power_text.isEmpty());
}

TEST(ChartRender, ImagesMadeOnAWorkerThreadEqualThoseOfTheMainThread) {
    Panel panel;
    panel.title = "Calibration";
    panel.xlabel = "dNTP (pmol)";
    panel.ylabel = "Amplitude";
    panel.series.push_back(line({1, 4}, {1000, 4000}, "limegreen", "1.00x + 0.00, $R^2$= 1.000"));
    panel.series.push_back(
        markers({1, 2, 4}, {1000, 2100, 3900}, "indianred", "indianred", 22, "data points"));
    panel.legend = true;
    QImage here = render_panel_image(panel);
    std::vector<QImage> there(4);
    std::vector<std::thread> workers;
    for (QImage& image : there)
        workers.emplace_back([&] { image = render_panel_image(panel); });
    for (std::thread& w : workers)
        w.join();
    for (const QImage& image : there)
        EXPECT_EQ(image, here);
    EXPECT_GT(pixels_near(here, QColor(0x32, 0xCD, 0x32)), 50);
    EXPECT_GT(pixels_near(here, Qt::black, 60), 200);  // texts, frame and ticks
}

// The report draws a plate's curves as they are: a panel of every reading of the largest plate
// (96 wells of 40,815 readings, a curve and markers each: 125 MB) is not copied to be drawn.
TEST(ChartRender, APanelImageIsDrawnWithoutACopyOfThePanel) {
    Panel panel;
    for (int w = 0; w < 96; ++w)
        for (Series::Kind kind : {Series::Kind::Line, Series::Kind::Markers}) {
            Series s;
            s.kind = kind;
            s.x.resize(40'815);
            s.y.resize(40'815);
            for (std::size_t i = 0; i < s.x.size(); ++i) {
                s.x[i] = static_cast<double>(i);
                s.y[i] = static_cast<double>(w) + static_cast<double>(i % 97);
            }
            s.color = s.edge_color = "salmon";
            s.face_color = "none";
            s.marker_area = 22;
            panel.series.push_back(std::move(s));
        }
    const test::ChildOutcome before = test::run_in_child([] { return std::string(); });
    const test::ChildOutcome drawn =
        test::run_in_child([&] { return std::to_string(render_panel_image(panel).width()); });
    ASSERT_TRUE(drawn.finished) << "the child did not finish";
    EXPECT_EQ(drawn.result, "640");
#if !defined(__SANITIZE_ADDRESS__)
    // Measured (release): a few MiB for the image (two copies of the panel took 245 MiB more).
    EXPECT_LT(drawn.peak_mib - before.peak_mib, 64);
#endif
    RecordProperty("peak", std::to_string(drawn.peak_mib - before.peak_mib) + " MiB more");
}
