// Turns the figure model into pixels through QCustomPlot: the on-screen canvas and the
// report's PNG images use the same code, so they look alike.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

#include "engine/figure.hpp"

class QCustomPlot;

namespace tavrell {

// Redraws the whole figure (its panels side by side) on the canvas and replots it.
void render_figure(const Figure& figure, QCustomPlot& canvas);

// Renders one panel on its own, y tick labels in scientific notation with one common
// power of ten shown once at the top of the axis, to PNG bytes in memory.
QByteArray render_panel_png(const Panel& panel, int width = 640, int height = 480);

// Draws one panel alone on plot as render_panel_png does (scientific y tick labels), without
// replotting; lets a caller or a test look at the plot before it is rendered.
void render_panel(const Panel& panel, QCustomPlot& plot);

// A panel text as shown: math-text markup between dollar signs ("$R^2$") becomes plain
// text with superscript characters ("R²").
QString shown_text(const std::string& markup);

}  // namespace tavrell
