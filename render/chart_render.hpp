// Turns the figure model into pixels with a QPainter: the on-screen canvas and the report's
// PNG images use the same layout and painting code, so they look alike. Nothing here needs a
// widget, so images can be made on any thread (the canvas widget is ui/chart_canvas.hpp).
#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/figure.hpp"

namespace tavrell {

// One axis as laid out: its range, the ticks inside it with their labels, and the minor ticks.
struct AxisLayout {
    double lower = 0;
    double upper = 1;
    std::vector<double> ticks;
    std::vector<QString> labels;  // one per tick
    std::vector<double> sub_ticks;
};

// One panel as laid out at a size, in pixels: what painting draws and tests look at.
struct PanelLayout {
    QRectF frame;  // the axes box
    QString title, xlabel, ylabel;
    QRectF title_box;
    AxisLayout x, y;
    QString power_text;                 // "×10ⁿ" above the y axis, empty for none
    QPointF power_anchor;               // bottom-left corner of the power text
    QRectF legend_box;                  // empty when the panel shows no legend
    std::vector<int> legend_series;     // indexes of the series listed in the legend, in order
    std::vector<QString> series_names;  // each series' label as shown

    // Pixel position of a data point.
    QPointF to_pixels(double x, double y) const;
};

// The ranges a panel shows, in data units.
struct AxisRanges {
    double x_lower, x_upper, y_lower, y_upper;
    bool operator==(const AxisRanges&) const = default;
};

// How a figure is drawn: at what size, with what font, whether the y tick labels share one
// power of ten shown once at the top of the axis (the report's images) or show their values
// in full (the screen), and per panel the ranges it shows when they are not the data's.
struct RenderStyle {
    QSize size{640, 480};
    QFont font;
    double dpi = 96;  // of the target: sizes in points become pixels
    bool shared_power = false;
    std::vector<std::optional<AxisRanges>> views;  // by panel; none: the data's ranges
};

// The ranges a panel shows as laid out.
AxisRanges ranges_of(const PanelLayout& panel);

// The panels of a figure side by side in one row, all axes boxes equally wide, the gap between
// neighbours wspace times that width; each legend placed where it hides the least data.
std::vector<PanelLayout> layout_figure(std::span<const Panel> panels, double wspace,
                                       const RenderStyle& style);

// Paints the figure laid out at style.size on the image (Format_RGB32, of that size), white
// background included. Lines first, then markers, frame, texts and legends on top.
void paint_figure(QImage& image, std::span<const Panel> panels, double wspace,
                  const RenderStyle& style);

// The figure as an SVG document: the same layout, drawn with vector lines and markers.
QByteArray render_svg(const std::vector<Panel>& panels, double wspace, const RenderStyle& style);

// One panel alone with shared-power y tick labels, as the report shows it. Safe on any thread.
QImage render_panel_image(const Panel& panel, int width = 640, int height = 480);

// render_panel_image as PNG bytes (render/png_image.hpp). Safe on any thread.
QByteArray render_panel_png(const Panel& panel, int width = 640, int height = 480);

// A panel text as shown: math-text markup between dollar signs ("$R^2$") becomes plain
// text with superscript characters ("R²").
QString shown_text(const std::string& markup);

}  // namespace tavrell
