// The main window's chart canvas: the one widget that shows figures. It paints with the
// renderer (render/chart_render.hpp), so the screen shows what the report's images show.
// The user looks closer by hand: the mouse wheel zooms a panel around the pointer, dragging
// pans it, a double-click brings back the data's ranges; the context menu saves a panel or
// the whole figure as a PNG or SVG picture.
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/figure.hpp"
#include "render/chart_render.hpp"

namespace tavrell {

struct App;

// Shows a copy of a figure at the widget's size.
class ChartCanvas : public QWidget {
  public:
    explicit ChartCanvas(QWidget* parent = nullptr);
    void show_figure(const Figure& figure);
    const std::vector<Panel>& panels() const { return panels_; }
    // The layout at the canvas' current size.
    std::vector<PanelLayout> layout() const;

    // Per panel, the ranges it shows after a zoom or pan; none: the data's. A panel keeps its
    // view while it shows the same kind of chart (the same texts), and loses it when cleared.
    const std::vector<std::optional<AxisRanges>>& views() const { return views_; }
    // The panel under a point of the widget; -1 for none.
    int panel_at(QPointF point) const;

    // A picture of one panel, or of the whole figure for -1, as shown (zoom included): PNG,
    // or SVG when svg is set.
    QByteArray picture(int panel, bool svg) const;
    // Called when the user asks from the context menu to save one panel (its index) or the
    // whole figure (-1).
    std::function<void(int panel)> on_save;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    RenderStyle style() const;
    void set_view(int panel, const AxisRanges& view);

    std::vector<Panel> panels_;
    double wspace_ = 0;
    std::vector<std::optional<AxisRanges>> views_;
    std::vector<std::string> view_kinds_;  // per panel, the texts the view was set on
    // A drag under way: its panel, where it started and the ranges then.
    int drag_panel_ = -1;
    QPointF drag_from_;
    AxisRanges drag_start_{};
};

// Shows the whole figure (its panels side by side) on the canvas and repaints it.
void render_figure(const Figure& figure, ChartCanvas& canvas);

// Asks where to save one panel of the canvas (or all for -1) and writes it there, as SVG
// when the name ends in .svg, else as PNG (.png added when the name has no ending).
void save_chart(App& app, const ChartCanvas& canvas, int panel);

}  // namespace tavrell
