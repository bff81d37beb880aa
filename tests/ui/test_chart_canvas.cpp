/*
 * Checks that a figure of two panels keeps its proportions on the canvas through a redraw and a
 * resize. The figure is built by hand, rendered twice into a shown canvas and measured through the
 * canvas's own layout. At the end the canvas is grabbed as an image and searched for the colours
 * of both series.
 */
#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include "tests/common/chart_fixture.hpp"
#include "ui/chart_canvas.hpp"

using namespace tavrell;
using namespace tavrell::test;

TEST(ChartCanvas, FigurePanelsSideBySideWithTheGap) {
    Figure figure(2);
    figure.wspace = 0.3;
    figure.panels[0].series.push_back(markers({0, 1}, {0, 1e6}, "none", "salmon", 22, "A1"));
    figure.panels[0].ylabel = "Fluorescence";
    figure.panels[1].series.push_back(line({0, 1}, {0, 1}, "limegreen", "l"));
    figure.panels[1].ylabel = "Amplitude";
    figure.panels[1].legend = true;
    ChartCanvas canvas;
    canvas.resize(1000, 400);
    canvas.show();
    auto expect_gap = [&] {
        std::vector<PanelLayout> panels = canvas.layout();
        ASSERT_EQ(panels.size(), 2u);
        QRectF left = panels[0].frame;
        QRectF right = panels[1].frame;
        EXPECT_LT(left.right(), right.left());
        EXPECT_NEAR(left.width(), right.width(), 1);
        // The gap is wspace times the mean panel width: two frames 300 wide need 0.3 * 300 = 90
        // between them, give or take 1.5 for rounding.
        EXPECT_NEAR(right.left() - left.right(), 0.3 * (left.width() + right.width()) / 2.0, 1.5);
    };
    for (int pass = 0; pass < 2; ++pass) {  // a redraw replaces what was there
        render_figure(figure, canvas);
        expect_gap();
        EXPECT_EQ(canvas.panels(), figure.panels);
    }
    // The gap holds after the canvas is resized.
    canvas.resize(700, 300);
    // Lets pending resize and paint events run before the layout is measured again.
    QCoreApplication::processEvents();
    expect_gap();
    // The canvas paints what the report's renderer paints: the colours of the figure.
    QImage shown = canvas.grab().toImage();
    EXPECT_GT(pixels_near(shown, QColor(0x32, 0xCD, 0x32)), 50);
    EXPECT_GT(pixels_near(shown, QColor(0xFA, 0x80, 0x72), 40), 10);
}
