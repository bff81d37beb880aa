// The main window's chart canvas: the one widget that shows figures. It paints with the
// renderer (render/chart_render.hpp), so the screen shows what the report's images show.
#pragma once

#include <QWidget>
#include <vector>

#include "engine/figure.hpp"
#include "render/chart_render.hpp"

namespace tavrell {

// Shows a copy of a figure at the widget's size.
class ChartCanvas : public QWidget {
  public:
    explicit ChartCanvas(QWidget* parent = nullptr);
    void show_figure(const Figure& figure);
    const std::vector<Panel>& panels() const { return panels_; }
    // The layout at the canvas' current size.
    std::vector<PanelLayout> layout() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    RenderStyle style() const;
    std::vector<Panel> panels_;
    double wspace_ = 0;
};

// Shows the whole figure (its panels side by side) on the canvas and repaints it.
void render_figure(const Figure& figure, ChartCanvas& canvas);

}  // namespace tavrell
