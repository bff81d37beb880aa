// Series and pixel helpers shared by the tests of the renderer and of the chart canvas.
#pragma once

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/figure.hpp"

namespace tavrell::test {

inline Series line(std::vector<double> x, std::vector<double> y, const char* color,
                   std::string label = "") {
    Series s;  // a line by default
    s.x = std::move(x);
    s.y = std::move(y);
    s.color = color;
    s.label = std::move(label);
    return s;
}

inline Series markers(std::vector<double> x, std::vector<double> y, const char* face,
                      const char* edge, double area, std::string label = "") {
    Series s = line(std::move(x), std::move(y), "", std::move(label));
    s.kind = Series::Kind::Markers;
    s.face_color = face;
    s.edge_color = edge;
    s.marker_area = area;
    return s;
}

// Pixels whose colour lies within a few units of the given one on every channel.
inline int pixels_near(const QImage& image, const QColor& color, int tolerance = 12) {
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

}  // namespace tavrell::test
