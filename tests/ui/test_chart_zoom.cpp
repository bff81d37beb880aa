// The chart canvas by hand: the wheel zooms a panel around the pointer, a drag pans it, a
// double-click brings back the data's ranges, on both panels; a panel or the whole figure is
// saved as PNG or SVG.
#include <QImage>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include "tests/common/test_support.hpp"
#include "tests/ui/grid_fixture.hpp"
#include "ui/chart_canvas.hpp"

namespace tavrell {
namespace {

class ChartZoom : public test::GridFixture {
  protected:
    void SetUp() override {
        GridFixture::SetUp();
        calculated_plate();
        leave(app->ButtonBox);  // every curve on the left panel
        ASSERT_FALSE(app->program.ax.series.empty());
        ASSERT_FALSE(app->program.ax2.series.empty());
    }
    ChartCanvas& canvas() const { return *app->canvas; }
    PanelLayout panel(int i) const { return canvas().layout().at(i); }
    QPointF centre(int i) const { return panel(i).frame.center(); }

    void wheel(QPointF at, int steps) {
        QWheelEvent event(at, canvas().mapToGlobal(at), QPoint(), QPoint(0, 120 * steps),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&canvas(), &event);
    }
    static double width(const AxisLayout& axis) { return axis.upper - axis.lower; }
};

TEST_F(ChartZoom, WheelZoomsDragPansDoubleClickResetsOnBothPanels) {
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const int other = 1 - i;
        const PanelLayout before = panel(i);
        const PanelLayout other_before = panel(other);
        // Zoom in by one step around a point off the centre: it stays under the pointer.
        const QPointF at = before.frame.topLeft() +
                           QPointF(before.frame.width() * 0.25, before.frame.height() * 0.75);
        const double x_at = before.x.lower + 0.25 * width(before.x);
        wheel(at, 1);
        ASSERT_TRUE(canvas().views()[i].has_value());
        const PanelLayout zoomed = panel(i);
        EXPECT_NEAR(width(zoomed.x), 0.8 * width(before.x), 1e-9 * width(before.x));
        EXPECT_NEAR(width(zoomed.y), 0.8 * width(before.y), 1e-9 * width(before.y));
        EXPECT_NEAR(zoomed.x.lower + 0.25 * width(zoomed.x), x_at, 1e-9 * width(before.x));
        EXPECT_FALSE(canvas().views()[other].has_value());
        EXPECT_EQ(panel(other).x.lower, other_before.x.lower);
        // Zoom out twice: wider than the data's ranges.
        wheel(at, -2);
        EXPECT_GT(width(panel(i).x), width(before.x));
        // A drag to the right by a tenth of the frame moves the ranges left by a tenth.
        const PanelLayout dragged_from = panel(i);
        const QPoint start = centre(i).toPoint();
        const int dx = static_cast<int>(dragged_from.frame.width() / 10);
        QTest::mousePress(&canvas(), Qt::LeftButton, {}, start);
        QTest::mouseMove(&canvas(), start + QPoint(dx, 0));
        QTest::mouseRelease(&canvas(), Qt::LeftButton, {}, start + QPoint(dx, 0));
        const PanelLayout dragged = panel(i);
        EXPECT_NEAR(dragged.x.lower,
                    dragged_from.x.lower - dx / dragged_from.frame.width() * width(dragged_from.x),
                    1e-9 * width(dragged_from.x));
        EXPECT_NEAR(width(dragged.x), width(dragged_from.x), 1e-9 * width(dragged_from.x));
        EXPECT_EQ(dragged.y.lower, dragged_from.y.lower);
        // A double-click brings back the data's ranges.
        QTest::mouseDClick(&canvas(), Qt::LeftButton, {}, centre(i).toPoint());
        EXPECT_FALSE(canvas().views()[i].has_value());
        EXPECT_EQ(panel(i).x.lower, before.x.lower);
        EXPECT_EQ(panel(i).y.upper, before.y.upper);
    }
}

// The zoom stays while the panel shows the same chart (a well previewed), and goes when it
// is cleared.
TEST_F(ChartZoom, ZoomStaysForThePreviewAndGoesWithAReset) {
    wheel(centre(0), 2);
    const AxisRanges zoom = *canvas().views()[0];
    enter(well("B1"));
    ASSERT_EQ(app->program.ax.series.size(), 2u);
    ASSERT_TRUE(canvas().views()[0].has_value());
    EXPECT_EQ(*canvas().views()[0], zoom);
    menu_entry("File", "Reset everything")->trigger();
    EXPECT_FALSE(canvas().views()[0].has_value());
}

TEST_F(ChartZoom, SavedChartsArePngAndSvgPictures) {
    const test::TempDir folder;
    wheel(centre(1), 1);
    const struct {
        int panel;
        const char* name;
        std::vector<std::string> texts;  // in the SVG
    } cases[] = {
        {0, "fits.png", {}},
        {1, "calibration.svg", {"Calibration", "data points"}},
        {-1, "both.svg", {"Double exponential fit results", "Calibration"}},
        {-1, "both", {}},  // no ending: PNG
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.paths = {folder.file(c.name)};
        canvas().on_save(c.panel);
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
        EXPECT_EQ(dialogs.filters.back(), "PNG image (*.png);;SVG image (*.svg)");
        const std::string name = c.name;
        if (name.ends_with(".svg")) {
            const std::string svg = test::read_file(folder.file(c.name));
            EXPECT_NE(svg.find("<svg"), std::string::npos);
            for (const std::string& text : c.texts)
                EXPECT_NE(svg.find(text), std::string::npos) << text;
            EXPECT_NE(svg.find("<polyline"), std::string::npos);  // lines drawn as vectors
        } else {
            const std::string path = folder.file(name.ends_with(".png") ? name : name + ".png");
            const QImage image(QString::fromStdString(path), "PNG");
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), c.panel < 0 ? 1600 : 800);
            EXPECT_EQ(image.height(), 600);
        }
    }
    EXPECT_TRUE(app->statusbar->currentMessage().startsWith("Chart saved as"));
    // Any other ending is refused and nothing is written.
    dialogs.paths = {folder.file("chart.jpg")};
    canvas().on_save(0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_TRUE(test::read_file(folder.file("chart.jpg")).empty());
}

}  // namespace
}  // namespace tavrell
