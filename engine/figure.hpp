// The chart figure as plain data. The engine draws by filling panels; only the renderer
// (render/chart_render.hpp) turns a panel into pixels.
#pragma once

#include <string>
#include <vector>

namespace tavrell {

// One drawn series: a polyline, or a set of markers.
struct Series {
    enum class Kind { Line, Markers };
    Kind kind = Kind::Line;
    std::vector<double> x;
    std::vector<double> y;
    std::string color;       // line colour, by CSS/X11 name ("limegreen")
    std::string face_color;  // marker fill by name, "none" for an unfilled marker
    std::string edge_color;  // marker edge by name
    double marker_area = 0;  // square points
    std::string label;       // series label; empty for none
    bool in_legend = true;   // false for a series added after the legend was built

    bool operator==(const Series&) const = default;
};

// One chart panel: what is drawn on it, its texts and its legend.
struct Panel {
    std::vector<Series> series;
    std::string title;
    std::string xlabel;
    std::string ylabel;
    bool legend = false;  // legend shown at the best position

    bool empty() const {
        return series.empty() && title.empty() && xlabel.empty() && ylabel.empty() && !legend;
    }
    // Removes everything drawn on the panel, its texts and its legend.
    void clear() { *this = Panel(); }
    bool operator==(const Panel&) const = default;
};

// A figure of panels side by side in one row. The panels never move in memory once the
// figure is made, so references to them stay valid.
struct Figure {
    explicit Figure(int panel_count) : panels(panel_count) {}
    std::vector<Panel> panels;
    double wspace = 0.0;  // horizontal gap between panels, as a fraction of the mean panel width
};

}  // namespace tavrell
