// Drawing straight into an image's pixels, for what a plate's charts hold by the thousand:
// antialiased wide polylines (the fitted curves are tens of thousands of short segments, which
// QPainter's general stroker rasterises slowly) and marker stamps. Each pixel of a line gets
// the coverage of its distance to the nearest segment of the series, so joints and
// overlapping segments of one series are blended once.
#pragma once

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <cstdint>
#include <vector>

namespace tavrell {

class LineRaster {
  public:
    // Draws on image, which must be of Format_RGB32, outlive the raster and not be copied or
    // painted on by a QPainter meanwhile.
    explicit LineRaster(QImage& image);

    // Strokes the pieces of one series in one colour and width (pixels), inside clip.
    void stroke(const std::vector<QPolygonF>& pieces, const QColor& color, double width,
                const QRect& clip);

  private:
    void segment(QPointF a, QPointF b, double radius, const QRect& clip, QRgb color);
    void cover(int x, int y, double coverage, QRgb color);

    uchar* bits_;
    qsizetype stride_;
    QRect bounds_;
    int width_;
    // Per pixel, kept from image to image on each thread: the series that last covered it
    // (series are numbered on from 1 for the thread's life) and that series' coverage.
    struct State {
        std::vector<std::uint64_t> series_of;
        std::vector<float> coverage;
        std::uint64_t last_series = 0;
    };
    static State& thread_state();

    State& state_;
    std::uint64_t series_ = 0;
};

// A small picture drawn many times: its pixels that are not fully transparent, premultiplied.
struct Sprite {
    struct Pixel {
        int x, y;
        QRgb color;
    };
    explicit Sprite(const QImage& premultiplied);  // Format_ARGB32_Premultiplied
    QSize size;
    std::vector<Pixel> pixels;
};

// Draws the sprite over image (Format_RGB32) with its top-left corner at, the part outside
// clip left out.
void stamp(QImage& image, const Sprite& sprite, QPoint at, const QRect& clip);

}  // namespace tavrell
