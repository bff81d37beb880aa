#include "render/raster.hpp"

#include <algorithm>
#include <cmath>

namespace tavrell {

LineRaster::LineRaster(QImage& image)
    : bits_(image.bits()),
      stride_(image.bytesPerLine()),
      bounds_(image.rect()),
      width_(image.width()),
      state_(thread_state()) {
    // A pixel's stamp of an earlier raster names an older series, so the buffers need no
    // clearing: they only grow to the largest image drawn on the thread.
    std::size_t pixels = static_cast<std::size_t>(image.width()) * image.height();
    if (state_.series_of.size() < pixels) {
        state_.series_of.resize(pixels, 0);
        state_.coverage.resize(pixels, 0.0f);
    }
}

LineRaster::State& LineRaster::thread_state() {
    thread_local State state;
    return state;
}

void LineRaster::stroke(const std::vector<QPolygonF>& pieces, const QColor& color, double width,
                        const QRect& clip) {
    if (!color.isValid() || width <= 0)
        return;
    series_ = ++state_.last_series;
    QRect inside = clip & bounds_;
    for (const QPolygonF& piece : pieces) {
        if (piece.size() == 1)
            segment(piece[0], piece[0], width / 2, inside, color.rgb());
        for (qsizetype i = 1; i < piece.size(); ++i)
            segment(piece[i - 1], piece[i], width / 2, inside, color.rgb());
    }
}

// Raises the pixel's coverage by this series to the given one. Blending only the increase
// gives exactly the blend of the final coverage, however many segments reach the pixel.
inline void LineRaster::cover(int x, int y, double coverage, QRgb color) {
    std::size_t at = static_cast<std::size_t>(y) * width_ + x;
    float before = state_.series_of[at] == series_ ? state_.coverage[at] : 0.0f;
    if (coverage <= before)
        return;
    state_.series_of[at] = series_;
    state_.coverage[at] = static_cast<float>(coverage);
    // The increase's weight in 1/256ths.
    int alpha = static_cast<int>((coverage - before) / (1.0 - before) * 256.0 + 0.5);
    auto* pixel = reinterpret_cast<QRgb*>(bits_ + static_cast<std::ptrdiff_t>(y) * stride_) + x;
    auto mix = [&](int from, int to) { return from + (((to - from) * alpha + 128) >> 8); };
    *pixel = qRgb(mix(qRed(*pixel), qRed(color)), mix(qGreen(*pixel), qGreen(color)),
                  mix(qBlue(*pixel), qBlue(color)));
}

// Coverage of the pixels around one segment: full within radius of it, fading over the half
// pixel beyond.
void LineRaster::segment(QPointF a, QPointF b, double radius, const QRect& clip, QRgb color) {
    double reach = radius + 0.5;
    int x0 = std::max(clip.left(), static_cast<int>(std::floor(std::min(a.x(), b.x()) - reach)));
    int x1 = std::min(clip.right(), static_cast<int>(std::ceil(std::max(a.x(), b.x()) + reach)));
    int y0 = std::max(clip.top(), static_cast<int>(std::floor(std::min(a.y(), b.y()) - reach)));
    int y1 = std::min(clip.bottom(), static_cast<int>(std::ceil(std::max(a.y(), b.y()) + reach)));
    double dx = b.x() - a.x(), dy = b.y() - a.y();
    double length2 = dx * dx + dy * dy;
    double inverse = length2 > 0 ? 1.0 / length2 : 0.0;
    double reach2 = reach * reach;
    // On a row, only the pixels within reach of the segment's line can be covered: around
    // the line's crossing of the row, by reach over the sine of the segment's slope.
    bool steep = std::abs(dy) > 1e-9;
    double run = steep ? dx / dy : 0.0;
    double spread = steep ? reach * std::sqrt(length2) / std::abs(dy) : 0.0;
    for (int y = y0; y <= y1; ++y) {
        double py = y + 0.5 - a.y();
        int from = x0, to = x1;
        if (steep) {
            double centre = a.x() + py * run - 0.5;
            from = std::max(x0, static_cast<int>(std::floor(centre - spread)));
            to = std::min(x1, static_cast<int>(std::ceil(centre + spread)));
        }
        for (int x = from; x <= to; ++x) {
            double px = x + 0.5 - a.x();
            double t = std::clamp((px * dx + py * dy) * inverse, 0.0, 1.0);
            double ex = px - t * dx, ey = py - t * dy;
            double distance2 = ex * ex + ey * ey;
            if (distance2 < reach2)
                cover(x, y, std::min(1.0, reach - std::sqrt(distance2)), color);
        }
    }
}

Sprite::Sprite(const QImage& image) : size(image.size()) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) > 0)
                pixels.push_back({x, y, row[x]});
    }
}

void stamp(QImage& image, const Sprite& sprite, QPoint at, const QRect& clip) {
    QRect area = clip & image.rect();
    uchar* bits = image.bits();
    qsizetype stride = image.bytesPerLine();
    for (const Sprite::Pixel& p : sprite.pixels) {
        int x = at.x() + p.x, y = at.y() + p.y;
        if (x < area.left() || x > area.right() || y < area.top() || y > area.bottom())
            continue;
        auto* d = reinterpret_cast<QRgb*>(bits + static_cast<std::ptrdiff_t>(y) * stride) + x;
        int keep = 255 - qAlpha(p.color);
        auto over = [&](int from, int add) { return add + (from * keep + 127) / 255; };
        *d = qRgb(over(qRed(*d), qRed(p.color)), over(qGreen(*d), qGreen(p.color)),
                  over(qBlue(*d), qBlue(p.color)));
    }
}

}  // namespace tavrell
