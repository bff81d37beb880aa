#include "engine/chart_render.hpp"

#include <qcustomplot.h>

namespace tavrell {

// Placeholder until the renderer is built: the canvas shows nothing, the PNG is empty.
void render_figure(const Figure&, QCustomPlot& canvas) { canvas.replot(); }

QByteArray render_panel_png(const Panel&, int, int) { return {}; }

}  // namespace tavrell
