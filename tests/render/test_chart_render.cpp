#include <QImage>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "render/chart_render.hpp"

using namespace tavrell;

namespace {

Series line(std::vector<double> x, std::vector<double> y, const char* color,
            std::string label = "") {
    Series s;  // a line by default
    s.x = std::move(x);
    s.y = std::move(y);
    s.color = color;
    s.label = std::move(label);
    return s;
}

Series markers(std::vector<double> x, std::vector<double> y, const char* face, const char* edge,
               double area, std::string label = "") {
    Series s = line(std::move(x), std::move(y), "", std::move(label));
    s.kind = Series::Kind::Markers;
    s.face_color = face;
    s.edge_color = edge;
    s.marker_area = area;
    return s;
}

// Pixels whose colour lies within a few units of the given one on every channel.
int pixels_near(const QImage& image, const QColor& color, int tolerance = 12) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance &&
                std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance)
                ++count;
        }
    return count;
}

QCPLegend* legend_in(QCPAxisRect* rect) {
    for (int i = 0; i < rect->insetLayout()->elementCount(); ++i)
        if (auto* l = qobject_cast<QCPLegend*>(rect->insetLayout()->elementAt(i)))
            return l;
    return nullptr;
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
    QCustomPlot plot;
    render_panel(panel, plot);
    auto* curve = qobject_cast<QCPCurve*>(plot.plottable(0));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->scatterStyle().brush().style(), Qt::NoBrush);
    EXPECT_EQ(curve->scatterStyle().pen().color(), QColor(0xFA, 0x80, 0x72));
    // Area in square points -> diameter of its square root in points, at the screen's resolution.
    EXPECT_NEAR(curve->scatterStyle().size(), 20.0 * plot.logicalDpiY() / 72.0, 1e-9);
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
    QCustomPlot plot;
    render_panel(panel, plot);
    QCPRange x = plot.axisRect(0)->axis(QCPAxis::atBottom)->range();
    QCPRange y = plot.axisRect(0)->axis(QCPAxis::atLeft)->range();
    EXPECT_TRUE(x.lower < 0 && x.lower > -0.5 && x.upper > 3 && x.upper < 3.5);
    EXPECT_TRUE(y.lower < 1 && y.lower > 0.5 && y.upper > 4 && y.upper < 4.5);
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

    QCustomPlot plot;
    render_panel(panel, plot);
    QCPAxisRect* rect = plot.axisRect(0);
    EXPECT_EQ(rect->axis(QCPAxis::atBottom)->label(), "dNTP (pmol)");
    EXPECT_EQ(rect->axis(QCPAxis::atLeft)->label(), "Amplitude");
    QCPLegend* legend = legend_in(rect);
    ASSERT_NE(legend, nullptr);
    ASSERT_EQ(legend->itemCount(), 2);  // only labelled series that belong in the legend
    EXPECT_EQ(plot.plottable(0)->name(), QString("1.00x + 2.00, R\u00B2= 1.000"));
    EXPECT_TRUE(legend->hasItemWithPlottable(plot.plottable(0)));
    EXPECT_TRUE(legend->hasItemWithPlottable(plot.plottable(1)));
    bool titled = false;
    for (QCPLayoutElement* el : plot.plotLayout()->elements(true))
        if (auto* t = qobject_cast<QCPTextElement*>(el))
            titled |= t->text() == "Calibration";
    EXPECT_TRUE(titled);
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
    QCustomPlot plot;
    render_panel(panel, plot);
    plot.toPixmap(640, 480);  // lays the plot out at the image size
    QCPAxisRect* rect = plot.axisRect(0);
    QCPLegend* legend = legend_in(rect);
    ASSERT_NE(legend, nullptr);
    QRect box = legend->outerRect();
    EXPECT_TRUE(rect->rect().contains(box));
    for (int i = 0; i <= 20; ++i) {
        QPointF p = qobject_cast<QCPCurve*>(plot.plottable(0))->coordsToPixels(i, i);
        EXPECT_FALSE(box.contains(p.toPoint())) << "point " << i << " hidden by the legend";
    }
    // A free upper-left corner is the first choice after the occupied upper right.
    EXPECT_LT(box.center().x(), rect->rect().center().x());
    EXPECT_LT(box.center().y(), rect->rect().center().y());
}

TEST(ChartRender, YTickLabelsShareOnePowerOfTen) {
    Panel panel;
    panel.series.push_back(line({0, 10}, {1000, 5000}, "limegreen"));
    QCustomPlot plot;
    render_panel(panel, plot);
    plot.toPixmap(640, 480);
    ASSERT_EQ(plot.itemCount(), 1);
    auto* power = qobject_cast<QCPItemText*>(plot.item(0));
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->text(), QString("\u00D710\u00B3"));
    QCPAxis* y = plot.axisRect(0)->axis(QCPAxis::atLeft);
    QCPRange range = y->range();
    const QVector<double> ticks = y->tickVector();
    const QVector<QString> labels = y->tickVectorLabels();
    ASSERT_EQ(ticks.size(), labels.size());
    int checked = 0;
    for (int i = 0; i < ticks.size(); ++i) {
        if (!range.contains(ticks[i]))
            continue;
        EXPECT_NEAR(labels[i].toDouble() * 1000.0, ticks[i], 1e-9 * 5000)
            << labels[i].toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 3);
    // The power text sits just above the top-left corner of the axes.
    QPointF anchor = power->position->pixelPosition();
    EXPECT_NEAR(anchor.x(), plot.axisRect(0)->left(), 1.0);
    EXPECT_NEAR(anchor.y(), plot.axisRect(0)->top(), 1.0);
    EXPECT_GT(plot.axisRect(0)->margins().top(), QFontMetrics(power->font()).height());

    // Small values and negative powers.
    Panel small;
    small.series.push_back(line({0, 1}, {0.002, 0.004}, "limegreen"));
    render_panel(small, plot);
    plot.toPixmap(640, 480);
    EXPECT_EQ(qobject_cast<QCPItemText*>(plot.item(0))->text(), QString("\u00D710\u207B\u00B3"));

    // Values of order one need no power.
    Panel unit;
    unit.series.push_back(line({0, 1}, {1, 5}, "limegreen"));
    render_panel(unit, plot);
    plot.toPixmap(640, 480);
    EXPECT_TRUE(qobject_cast<QCPItemText*>(plot.item(0))->text().isEmpty());
}

TEST(ChartRender, FigurePanelsSideBySideWithTheGap) {
    Figure figure(2);
    figure.wspace = 0.3;
    figure.panels[0].series.push_back(markers({0, 1}, {0, 1e6}, "none", "salmon", 22, "A1"));
    figure.panels[0].ylabel = "Fluorescence";
    figure.panels[1].series.push_back(line({0, 1}, {0, 1}, "limegreen", "l"));
    figure.panels[1].ylabel = "Amplitude";
    figure.panels[1].legend = true;
    QCustomPlot canvas;
    canvas.resize(1000, 400);
    canvas.show();
    for (int pass = 0; pass < 2; ++pass) {  // a redraw replaces what was there
        render_figure(figure, canvas);
        ASSERT_EQ(canvas.axisRectCount(), 2);
        QRect left = canvas.axisRect(0)->rect();
        QRect right = canvas.axisRect(1)->rect();
        EXPECT_LT(left.right(), right.left());
        EXPECT_NEAR(left.width(), right.width(), 1);
        double gap = right.left() - (left.right() + 1);
        EXPECT_NEAR(gap, 0.3 * (left.width() + right.width()) / 2.0, 1.5);
        EXPECT_EQ(canvas.plottableCount(), 2);
    }
    // The gap holds after the canvas is resized.
    canvas.resize(700, 300);
    QCoreApplication::processEvents();
    canvas.replot();
    QRect left = canvas.axisRect(0)->rect();
    QRect right = canvas.axisRect(1)->rect();
    EXPECT_NEAR(right.left() - (left.right() + 1), 0.3 * (left.width() + right.width()) / 2.0, 1.5);
}
