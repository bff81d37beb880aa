/*
 * Lays out chart panels in pixels and paints them, either onto an image or as SVG. Layout comes
 * first: the data or a given view sets the axis ranges, these give ticks and labels, the labels
 * give the margins, and only then are the axes boxes and the legends placed. Both outputs take
 * their positions from that one layout. For an image, lines and markers are written straight into
 * the pixels, and a painter adds frame, texts and legend over them. For SVG, the painter also
 * draws the series, as vector shapes. Measuring and painting repeat some of the same offsets, so a
 * change to one needs the same change in the other.
 */
#include "render/chart_render.hpp"

#include "render/png_image.hpp"
#include "render/raster.hpp"

#include <QBuffer>
#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPolygonF>
#include <QSvgGenerator>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace tavrell {

namespace {

// Widths given in points are scaled by dpi / 72: at 96 dpi a point is 1.333 pixels, so a line of
// 1.5 points is 2 pixels wide.
constexpr double kPointsPerInch = 72.0;
constexpr double kLineWidthPoints = 1.5;   // width of a line series
constexpr double kMarkerEdgePoints = 1.0;  // pen of a marker's edge
constexpr double kDataMargin = 0.05;       // free room around the data, per side
constexpr double kTitleScale = 1.2;        // title font relative to the other texts
constexpr int kTickCount = 5;              // about this many ticks per axis
// The lengths from here on are plain pixels and do not grow with the dpi.
constexpr double kTickLength = 5;          // major ticks, drawn inward
constexpr double kSubTickLength = 2;
constexpr double kPad = 5;  // between texts, ticks and the figure's edge
constexpr double kRightMargin = 15;
constexpr double kLegendInset = 12;  // between the legend and the axes' edge
constexpr double kLegendPadding = 7;
constexpr double kLegendRowGap = 3;
constexpr QSizeF kLegendIcon{32, 18};

// A colour by CSS/X11 name; "none" and unknown names give no colour.
QColor named_color(const std::string& name) {
    if (name.empty() || name == "none")
        return QColor();
    // Text that Qt cannot read as a colour gives an invalid QColor; the marker code tests for that
    // and then leaves out the edge or the fill.
    return QColor::fromString(QString::fromStdString(name));
}

// Turns "-12" into "⁻¹²". Characters other than digits and signs pass through unraised.
QString superscript(const QString& digits) {
    static const QString kDigits = QStringLiteral("⁰¹²³⁴⁵⁶⁷⁸⁹");
    QString out;
    for (QChar c : digits) {
        if (c.isDigit())
            out += kDigits[c.digitValue()];
        else if (c == '-')
            out += QChar(0x207B);  // superscript minus
        else if (c == '+')
            out += QChar(0x207A);
        else
            out += c;
    }
    return out;
}

}  // namespace

// For example "$10^-3$ M" is shown as "10⁻³ M": the dollar signs are dropped, and a "^" outside
// them stays an ordinary character.
QString shown_text(const std::string& markup) {
    // Math-text spans between dollar signs: "^" raises the character or digits after it.
    QString text = QString::fromStdString(markup);
    QString out;
    bool math = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == '$') {
            // An unpaired dollar sign leaves the rest of the text in math mode.
            math = !math;
        } else if (math && c == '^' && i + 1 < text.size()) {
            // A minus counts only directly after the "^", so in "^2-1" just the 2 is raised.
            qsizetype end = i + 1;
            while (end < text.size() && (text[end].isDigit() || (end == i + 1 && text[end] == '-')))
                ++end;
            // Neither a digit nor a minus follows, so one character is taken whatever it is; the
            // bounds test above ensures that there is one.
            if (end == i + 1)
                end = i + 2;
            out += superscript(text.mid(i + 1, end - i - 1));
            // The loop's own increment then moves on to the first character after the exponent.
            i = end - 1;
        } else {
            out += c;
        }
    }
    return out;
}

AxisRanges ranges_of(const PanelLayout& p) {
    return {p.x.lower, p.x.upper, p.y.lower, p.y.upper};
}

// Pixel rows grow downward, so y is measured up from the bottom of the frame. The frame must be
// set and each range must have a width, or the division fails. With a range of 0 to 10 and a frame
// 200 wide starting at 50, x = 5 lands at 150. Values outside the range land outside the frame and
// are left to the painters' clipping.
QPointF PanelLayout::to_pixels(double vx, double vy) const {
    return {frame.left() + (vx - x.lower) / (x.upper - x.lower) * frame.width(),
            frame.bottom() - (vy - y.lower) / (y.upper - y.lower) * frame.height()};
}

namespace {

// ---- Ticks and their labels --------------------------------------------------------------

// A step of 1, 2, 2.5 or 5 times a power of ten, the one closest to the given step.
double readable_step(double step) {
    // The step must be above zero for the logarithm. A step of 22 has magnitude 10 and mantissa
    // 2.2, which is nearest to 2 and gives 20.
    double magnitude = std::pow(10.0, std::floor(std::log10(step)));
    double mantissa = step / magnitude;
    double best = 1;
    // The 10 lets a mantissa such as 9 go up to the next power of ten. On a tie the smaller
    // candidate stays, as the comparison is strict.
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (std::abs(m - mantissa) < std::abs(best - mantissa))
            best = m;
    return best * magnitude;
}

// Minor ticks between two major ones: three for a step of 2 (every 0.5), four otherwise.
int sub_tick_count(double step) {
    // Dividing by the power of ten can leave a rounding error, so the mantissa is compared with a
    // tolerance. Four minor ticks cut a step of 1 into fifths of 0.2 and a step of 2.5 into parts
    // of 0.5.
    double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    return std::abs(mantissa - 2.0) < 1e-9 ? 3 : 4;
}

// A tick value in full, up to six significant digits; an exponent is shown as ·10ⁿ.
QString full_label(double v) {
    QString text = QString::number(v, 'g', 6);
    qsizetype e = text.indexOf('e');
    if (e < 0)
        return text;
    // Going through an integer drops the plus sign and the leading zeros: 1500000 is first written
    // "1.5e+06" and ends as "1.5·10⁶".
    QString exponent = QString::number(text.mid(e + 1).toInt());
    return text.left(e) + QStringLiteral("·10") + superscript(exponent);
}

// The largest tick's power of ten, which every label of the axis is divided by.
int common_power(const std::vector<double>& ticks) {
    double largest = 0;
    for (double t : ticks)
        largest = std::max(largest, std::abs(t));
    // Ticks up to 2500 give 3. If all ticks are zero the power is 0, since zero has no logarithm.
    return largest > 0 ? static_cast<int>(std::floor(std::log10(largest))) : 0;
}

// As many decimals as the scaled ticks need to be shown exactly (1.25, not 1.3).
int decimals_for(const std::vector<double>& scaled) {
    // Tries 0 decimals first and adds one until every value times 10^d is whole within the
    // tolerance: 0.5 and 1.25 together fail at 0 and 1 and pass at 2, as 50 and 125.
    for (int d = 0; d < 8; ++d) {
        double factor = std::pow(10.0, d);
        bool exact = std::all_of(scaled.begin(), scaled.end(), [&](double v) {
            return std::abs(v * factor - std::round(v * factor)) < 1e-6;
        });
        if (exact)
            return d;
    }
    return 8;
}

// All labels get the same number of decimals: the ticks 0, 500 and 1000 with power 3 become "0.0",
// "0.5" and "1.0". The power must be the one shown beside the axis, or the labels state wrong
// values.
std::vector<QString> shared_power_labels(const std::vector<double>& ticks, int power) {
    double scale = std::pow(10.0, power);
    std::vector<double> scaled;
    for (double t : ticks)
        scaled.push_back(t / scale);
    int decimals = decimals_for(scaled);
    std::vector<QString> out;
    for (double v : scaled) {
        if (std::abs(v) < 1e-12)
            v = 0.0;  // no "-0.0"
        out.push_back(QString::number(v, 'f', decimals));
    }
    return out;
}

// Needs upper above lower. For -5 to 105 the wanted step of 22 becomes 20; k runs from -1 to 6,
// and the ticks kept are 0, 20 and so on to 100. The labels stay empty here, because the x and y
// axes may word them differently.
AxisLayout axis_ticks(double lower, double upper) {
    AxisLayout axis{lower, upper, {}, {}, {}};
    double step = readable_step((upper - lower) / kTickCount);
    // Keeps a tick that belongs exactly on the end of the range but falls just outside it by
    // rounding.
    double slack = (upper - lower) * 1e-9;
    int subs = sub_tick_count(step);
    // Starting at or below the lower end also yields the minor ticks that come before the first
    // major tick shown.
    auto first = static_cast<long long>(std::floor(lower / step));
    auto last = static_cast<long long>(std::ceil(upper / step));
    for (long long k = first; k <= last; ++k) {
        // Each tick is a multiple of the step rather than a running sum, so rounding errors do not
        // build up along the axis.
        double t = static_cast<double>(k) * step;
        if (t >= lower - slack && t <= upper + slack)
            axis.ticks.push_back(t);
        for (int j = 1; j <= subs && k < last; ++j) {
            double s = (static_cast<double>(k) + j / (subs + 1.0)) * step;
            if (s >= lower && s <= upper)
                axis.sub_ticks.push_back(s);
        }
    }
    return axis;
}

// ---- Ranges --------------------------------------------------------------------------------

// Smallest and largest finite value; lower > upper when there is none.
struct Bounds {
    // The two infinities stand for "no value yet": the first value added replaces both.
    double lower = std::numeric_limits<double>::infinity();
    double upper = -std::numeric_limits<double>::infinity();
    void add(double v) {
        lower = std::min(lower, v);
        upper = std::max(upper, v);
    }
};

// An axis range around the bounds with a little free room; a single value gets room too. No
// data gives the range 0 to 5.
std::pair<double, double> range_of(const Bounds& b) {
    if (b.lower > b.upper)
        return {0.0, 5.0};
    // Data from 0 to 100 gives -5 to 105.
    double room = (b.upper - b.lower) * kDataMargin;
    // A range without width would break both the tick step and the mapping to pixels. A single
    // value of 40 gives 38 to 42; a single 0 has no size to take a share of and gives -1 to 1.
    if (room == 0)
        room = b.lower == 0 ? 1.0 : std::abs(b.lower) * kDataMargin;
    return {b.lower - room, b.upper + room};
}

// The index must be below point_count, which keeps it inside both lists.
bool finite_point(const Series& s, size_t i) {
    return std::isfinite(s.x[i]) && std::isfinite(s.y[i]);
}

// With lists of unequal length the surplus values of the longer one are ignored.
size_t point_count(const Series& s) {
    return std::min(s.x.size(), s.y.size());
}

// ---- Layout --------------------------------------------------------------------------------

// The font at a pixel size, so that measuring and painting agree on every device.
QFont pixel_font(const QFont& font, double dpi, double scale = 1.0) {
    QFont out = font;
    // A font that was set in pixels reports a negative point size; its pixel size is then used as
    // it is, without the dpi. A 10 point font at 96 dpi gives 13.33, so 13 pixels, and its title
    // at 1.2 times gives 16.
    double pixels = font.pointSizeF() > 0 ? font.pointSizeF() * dpi / kPointsPerInch
                                          : static_cast<double>(font.pixelSize());
    // The scale is applied before rounding, so the size is rounded only once. Qt needs a pixel
    // size of at least 1.
    out.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels * scale))));
    return out;
}

// Layout and painting each build these from the same style, so the texts drawn have the sizes that
// the margins were measured for.
struct Fonts {
    QFont text, title;
    explicit Fonts(const RenderStyle& style)
        : text(pixel_font(style.font, style.dpi)),
          title(pixel_font(style.font, style.dpi, kTitleScale)) {}
};

// Room around one panel's axes box.
struct Margins {
    double left = 0, top = 0, right = kRightMargin, bottom = 0;
};

// The sums follow the offsets used in paint_texts. On the left they run from the edge inward: pad,
// height of the turned y label, pad, widest tick label, pad. The labels must therefore be filled
// in before this call.
Margins margins_of(const PanelLayout& p, const Fonts& fonts, bool shared_power) {
    QFontMetricsF text(fonts.text), title(fonts.title);
    double widest = 0;
    for (const QString& label : p.y.labels)
        widest = std::max(widest, text.horizontalAdvance(label));
    Margins m;
    m.left = kPad + (p.ylabel.isEmpty() ? 0 : text.height() + kPad) + widest + kPad;
    m.bottom = kPad + text.height() + (p.xlabel.isEmpty() ? 0 : kPad + text.height()) + kPad;
    m.top = kPad + (p.title.isEmpty() ? 0 : title.height() + kPad);
    // This row is kept whenever the setting is on, even if the power turns out to be 0 and no text
    // is drawn there, so the box height does not depend on the data.
    if (shared_power)
        m.top += text.height() + 4;
    return m;
}

// The ranges of the data with a little room, or the view's when it gives them.
AxisRanges ranges_shown(const Panel& panel, const std::optional<AxisRanges>& view) {
    // A given view is taken exactly, with no free room added; its upper ends must lie above its
    // lower ends.
    if (view)
        return *view;
    Bounds bx, by;
    for (const Series& s : panel.series)
        for (size_t i = 0; i < point_count(s); ++i)
            if (finite_point(s, i)) {
                // A point counts only if both coordinates are finite, so an x whose y is missing
                // does not stretch the axis.
                bx.add(s.x[i]);
                by.add(s.y[i]);
            }
    auto [x_lower, x_upper] = range_of(bx);
    auto [y_lower, y_upper] = range_of(by);
    return {x_lower, x_upper, y_lower, y_upper};
}

// Fills in all that does not depend on the frame. The frame follows later in layout_figure,
// because its margins depend on the labels made here.
PanelLayout axes_of(const Panel& panel, bool shared_power, const std::optional<AxisRanges>& view) {
    PanelLayout p;
    const auto [x_lower, x_upper, y_lower, y_upper] = ranges_shown(panel, view);
    p.x = axis_ticks(x_lower, x_upper);
    p.y = axis_ticks(y_lower, y_upper);
    for (double t : p.x.ticks)
        p.x.labels.push_back(full_label(t));
    if (shared_power) {
        int power = common_power(p.y.ticks);
        p.y.labels = shared_power_labels(p.y.ticks, power);
        // With a power of 0 the text stays empty, and paint_texts then draws nothing for it.
        if (power != 0)
            p.power_text = QStringLiteral("×10") + superscript(QString::number(power));
    } else {
        for (double t : p.y.ticks)
            p.y.labels.push_back(full_label(t));
    }
    p.title = shown_text(panel.title);
    p.xlabel = shown_text(panel.xlabel);
    p.ylabel = shown_text(panel.ylabel);
    // Series without a label get an entry too, so that one index fits both the names and the
    // panel's series.
    for (const Series& s : panel.series)
        p.series_names.push_back(shown_text(s.label));
    return p;
}

// Candidate legend positions, tried in this order; the first with the least overlap wins.
constexpr std::array<Qt::Alignment::Int, 8> kLegendPositions = {
    Qt::AlignRight | Qt::AlignTop,      Qt::AlignLeft | Qt::AlignTop,
    Qt::AlignLeft | Qt::AlignBottom,    Qt::AlignRight | Qt::AlignBottom,
    Qt::AlignLeft | Qt::AlignVCenter,   Qt::AlignRight | Qt::AlignVCenter,
    Qt::AlignHCenter | Qt::AlignBottom, Qt::AlignHCenter | Qt::AlignTop,
};

// The box starts out centred in both directions and a side flag then moves it, which is why the
// centre flags need no branch.
QRectF aligned_rect(const QRectF& area, const QSizeF& size, Qt::Alignment align) {
    double x = area.left() + (area.width() - size.width()) / 2.0;
    if (align & Qt::AlignLeft)
        x = area.left();
    if (align & Qt::AlignRight)
        x = area.right() - size.width();
    double y = area.top() + (area.height() - size.height()) / 2.0;
    if (align & Qt::AlignTop)
        y = area.top();
    if (align & Qt::AlignBottom)
        y = area.bottom() - size.height();
    return QRectF(QPointF(x, y), size);
}

bool crosses(const QRectF& box, const QPointF& a, const QPointF& b) {
    // This catches a segment lying wholly inside the box, which would meet none of the four edges
    // tested below.
    if (box.contains(a) || box.contains(b))
        return true;
    QLineF segment(a, b);
    const std::array<QLineF, 4> edges = {
        QLineF(box.topLeft(), box.topRight()), QLineF(box.topRight(), box.bottomRight()),
        QLineF(box.bottomRight(), box.bottomLeft()), QLineF(box.bottomLeft(), box.topLeft())};
    for (const QLineF& edge : edges)
        if (segment.intersects(edge, nullptr) == QLineF::BoundedIntersection)
            return true;
    return false;
}

// How much a legend box would hide: data points inside it plus line segments crossing it.
int overlap(const PanelLayout& p, const Panel& panel, const QRectF& box) {
    // A line point inside the box weighs more than a marker: if only the middle one of three line
    // points is inside, it counts once itself and once for each of its two segments, so 3.
    int count = 0;
    for (const Series& s : panel.series) {
        bool line = s.kind == Series::Kind::Line;
        QPointF previous;
        bool has_previous = false;
        for (size_t i = 0; i < point_count(s); ++i) {
            if (!finite_point(s, i)) {
                // No segment is drawn across a point that is not finite, so none is tested across
                // it.
                has_previous = false;
                continue;
            }
            QPointF point = p.to_pixels(s.x[i], s.y[i]);
            if (box.contains(point))
                ++count;
            if (line && has_previous && crosses(box, previous, point))
                ++count;
            previous = point;
            has_previous = true;
        }
    }
    return count;
}

QSizeF legend_size(const PanelLayout& p, const Fonts& fonts) {
    QFontMetricsF text(fonts.text);
    double widest = 0;
    for (int i : p.legend_series)
        widest = std::max(widest, text.horizontalAdvance(p.series_names[i]));
    double row = std::max(kLegendIcon.height(), text.height());
    auto rows = static_cast<double>(p.legend_series.size());
    // The three paddings across are before the icon, between icon and text, and after the text.
    // Two rows of 18 pixels are 14 + 36 + 3 = 53 high.
    return {3 * kLegendPadding + kLegendIcon.width() + widest,
            2 * kLegendPadding + rows * row + (rows - 1) * kLegendRowGap};
}

// The frame must be set before this call, because the data points are compared with the box in
// pixels.
void place_legend(PanelLayout& p, const Panel& panel, const Fonts& fonts) {
    if (!panel.legend)
        return;
    for (size_t i = 0; i < panel.series.size(); ++i)
        if (panel.series[i].in_legend && !panel.series[i].label.empty())
            p.legend_series.push_back(static_cast<int>(i));
    // The empty list is also what tells paint_legend to draw nothing.
    if (p.legend_series.empty())
        return;
    QRectF area = p.frame.adjusted(kLegendInset, kLegendInset, -kLegendInset, -kLegendInset);
    QSizeF size = legend_size(p, fonts);
    int least = std::numeric_limits<int>::max();
    for (auto position : kLegendPositions) {
        QRectF box = aligned_rect(area, size, Qt::Alignment(position));
        int hidden = overlap(p, panel, box);
        // The strict comparison keeps the earlier position on a tie, so a panel with free corners
        // gets its legend at the top right.
        if (hidden < least) {
            least = hidden;
            p.legend_box = box;
        }
    }
}

void place_texts(PanelLayout& p, const Fonts& fonts, double panel_top) {
    QFontMetricsF title(fonts.title);
    if (!p.title.isEmpty())
        p.title_box = QRectF(p.frame.left(), panel_top + kPad, p.frame.width(), title.height());
    // The power text stands on this point, 2 pixels above the upper left corner of the axes box.
    p.power_anchor = p.frame.topLeft() - QPointF(0, 2);
}

}  // namespace

// Works in two passes: the first makes the axes of every panel and measures their margins, the
// second sets the frames. All panels stand in one row and share the largest top and bottom margin,
// so their boxes line up.
std::vector<PanelLayout> layout_figure(std::span<const Panel> panels, double wspace,
                                       const RenderStyle& style) {
    Fonts fonts(style);
    std::vector<PanelLayout> out;
    std::vector<Margins> margins;
    Margins row;
    for (const Panel& panel : panels) {
        const std::size_t i = out.size();
        // A panel beyond the end of the list of views shows the range of its own data.
        out.push_back(axes_of(panel, style.shared_power,
                              i < style.views.size() ? style.views[i] : std::nullopt));
        margins.push_back(margins_of(out.back(), fonts, style.shared_power));
        row.top = std::max(row.top, margins.back().top);
        row.bottom = std::max(row.bottom, margins.back().bottom);
    }
    // The lines below read the first and the last margin, which need at least one panel.
    if (out.empty())
        return out;
    auto n = static_cast<double>(out.size());
    double free = style.size.width() - margins.front().left - margins.back().right;
    // wspace is the gap between two boxes as a share of a box's width. With 725 pixels free, two
    // panels and 0.25, a box is 725 / 2.25 = 322.2 wide and the gap 80.6.
    double width = free / (n + wspace * (n - 1));
    double height = std::max(1.0, style.size.height() - row.top - row.bottom);
    for (size_t c = 0; c < out.size(); ++c) {
        // Both edges are rounded and the width is taken from them, so each box begins and ends on
        // whole pixels and the errors do not add up from panel to panel.
        double left = std::round(margins.front().left + c * width * (1 + wspace));
        double right = std::round(margins.front().left + c * width * (1 + wspace) + width);
        out[c].frame = QRectF(left, row.top, std::max(1.0, right - left), height);
        place_texts(out[c], fonts, 0);
        place_legend(out[c], panels[c], fonts);
    }
    return out;
}

namespace {

// ---- Painting ------------------------------------------------------------------------------

double pixels_per_point(const RenderStyle& style) {
    return style.dpi / kPointsPerInch;
}

QPen line_pen(const Series& s, double px_per_pt) {
    QPen pen(named_color(s.color), kLineWidthPoints * px_per_pt);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

// A marker drawn once into a small image, then stamped at every point of its style.
struct MarkerSprite {
    QImage image;
    QPointF centre;
};

MarkerSprite marker_sprite(const Series& s, double px_per_pt) {
    QColor face = named_color(s.face_color);
    QPen edge(named_color(s.edge_color), kMarkerEdgePoints * px_per_pt);
    // The area is the square of the diameter in points: 36 gives 6 points, which is 8 pixels at 96
    // dpi. A negative area counts as zero.
    double diameter = std::sqrt(std::max(0.0, s.marker_area)) * px_per_pt;
    // Half the edge lies outside the circle on each side, and the 2 extra pixels leave room for
    // the smoothed rim. A diameter of 8 with an edge of 1.33 gives 10 + 2 = 12.
    int side = static_cast<int>(std::ceil(diameter + edge.widthF())) + 2;
    MarkerSprite sprite{QImage(side, side, QImage::Format_ARGB32_Premultiplied),
                        QPointF(side / 2.0, side / 2.0)};
    sprite.image.fill(Qt::transparent);
    QPainter painter(&sprite.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(edge.color().isValid() ? edge : QPen(Qt::NoPen));
    painter.setBrush(face.isValid() ? QBrush(face) : QBrush(Qt::NoBrush));
    painter.drawEllipse(sprite.centre, diameter / 2.0, diameter / 2.0);
    return sprite;
}

// What tells two marker series apart when drawn.
using MarkerStyle = std::tuple<std::string, std::string, double>;

// Colours are compared as text, so two spellings of one colour make two styles.
MarkerStyle style_of(const Series& s) {
    return {s.face_color, s.edge_color, s.marker_area};
}

// The markers of the panel, one sprite per style, styles in the order they first appear; a
// pixel already stamped with a style is not stamped again.
void paint_markers(QImage& image, const Panel& panel, const PanelLayout& p, double px_per_pt) {
    QRect clip = p.frame.toAlignedRect();
    // The map sorts by key, so the order of first appearance is kept separately. All series of a
    // style are drawn together: of A, B, A both A series lie under B.
    std::vector<MarkerStyle> order;
    std::map<MarkerStyle, std::vector<const Series*>> groups;
    for (const Series& s : panel.series) {
        if (s.kind != Series::Kind::Markers)
            continue;
        auto [it, added] = groups.try_emplace(style_of(s));
        if (added)
            order.push_back(style_of(s));
        it->second.push_back(&s);
    }
    for (const MarkerStyle& style : order) {
        const auto& members = groups[style];
        MarkerSprite sprite = marker_sprite(*members.front(), px_per_pt);
        Sprite pixels(sprite.image);
        // Per pixel of the image: whether a marker of this style was stamped there already.
        std::vector<char> stamped(static_cast<std::size_t>(image.width()) * image.height(), 0);
        for (const Series* s : members)
            for (size_t i = 0; i < point_count(*s); ++i) {
                if (!finite_point(*s, i))
                    continue;
                // The upper left corner of the sprite, rounded to a whole pixel, as the sprite is
                // not drawn again for fractions.
                QPoint at = (p.to_pixels(s->x[i], s->y[i]) - sprite.centre).toPoint();
                // A marker near the left or top border can have its corner outside the image,
                // where the array has no entry. It is not remembered but still stamped, cut to the
                // clip.
                if (image.rect().contains(at)) {
                    char& done = stamped[static_cast<std::size_t>(at.y()) * image.width() + at.x()];
                    if (done)
                        continue;
                    done = 1;
                }
                stamp(image, pixels, at, clip);
            }
    }
}

// A polyline's points at the image's resolution: of the points that fall in one pixel column
// only the first, the lowest, the highest and the last are kept, in their order. Points that
// are not finite break the line into pieces.
void add_decimated(std::vector<QPolygonF>& pieces, const Series& s, const PanelLayout& p) {
    std::vector<QPointF> column;
    bool open = false;
    // Moves the collected pixel column into the current piece. From the heights 5, 9, 6, 2, 7 it
    // keeps 5, 9, 2, 7, so the line covers the same height with fewer points.
    auto flush = [&] {
        if (column.empty())
            return;
        auto [low, high] = std::minmax_element(column.begin(), column.end(),
                                               [](auto& a, auto& b) { return a.y() < b.y(); });
        std::vector<const QPointF*> keep = {&column.front(), &*low, &*high, &column.back()};
        // The pointers all point into one vector, so sorting them by address restores the order of
        // the points; a point chosen twice, such as a first that is also the lowest, then stands
        // side by side and is removed.
        std::sort(keep.begin(), keep.end());
        keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
        if (!open)
            pieces.emplace_back();
        open = true;
        for (const QPointF* q : keep)
            pieces.back() << *q;
        // Only now, because the kept pointers refer to this vector.
        column.clear();
    };
    for (size_t i = 0; i < point_count(s); ++i) {
        if (!finite_point(s, i)) {
            // The flush must come before the piece is closed; the other way round, the last column
            // would start a new piece and the line would run on across the gap.
            flush();
            open = false;
            continue;
        }
        QPointF q = p.to_pixels(s.x[i], s.y[i]);
        // Only the previous point is compared, so x values need not be sorted: a line that turns
        // back into an earlier column simply starts a new group.
        if (!column.empty() && std::floor(q.x()) != std::floor(column.back().x()))
            flush();
        column.push_back(q);
    }
    // No later point follows to push out the last column.
    flush();
}

// Each line series of the panel with its polyline, thinned to the image's pixel columns.
template <class F>
void for_each_line(const Panel& panel, const PanelLayout& p, F&& draw) {
    // One buffer serves all series, so draw must use the pieces during its call and not keep a
    // reference to them.
    std::vector<QPolygonF> pieces;
    for (const Series& s : panel.series) {
        if (s.kind != Series::Kind::Line)
            continue;
        pieces.clear();
        add_decimated(pieces, s, p);
        draw(s, pieces);
    }
}

void paint_lines(LineRaster& raster, const Panel& panel, const PanelLayout& p, double px_per_pt) {
    // A view can be narrower than the data, so the lines have to be cut at the axes box.
    const QRect clip = p.frame.toAlignedRect();
    for_each_line(panel, p, [&](const Series& s, const std::vector<QPolygonF>& pieces) {
        raster.stroke(pieces, named_color(s.color), kLineWidthPoints * px_per_pt, clip);
    });
}

double axis_pixel_x(const PanelLayout& p, double v) {
    // The lower y is just a valid partner, as only x is read. The half puts the line at the centre
    // of a pixel: 100.3 becomes 100.5.
    return std::round(p.to_pixels(v, p.y.lower).x()) + 0.5;
}

double axis_pixel_y(const PanelLayout& p, double v) {
    return std::round(p.to_pixels(p.x.lower, v).y()) + 0.5;
}

// The axes box with inward ticks on its four sides.
void paint_frame(QPainter& painter, const PanelLayout& p) {
    // paint_legend leaves smoothing switched on, and the same painter goes on to the next panel,
    // so it is switched off here each time.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    // One less than the frame's size puts the right and bottom lines on its last pixels: left 60
    // and width 322 give 60.5 to 381.5.
    QRectF box(std::round(p.frame.left()) + 0.5, std::round(p.frame.top()) + 0.5,
               std::round(p.frame.width()) - 1, std::round(p.frame.height()) - 1);
    painter.drawRect(box);
    auto ticks_x = [&](const std::vector<double>& values, double length) {
        for (double v : values) {
            double x = axis_pixel_x(p, v);
            painter.drawLine(QPointF(x, box.bottom()), QPointF(x, box.bottom() - length));
            painter.drawLine(QPointF(x, box.top()), QPointF(x, box.top() + length));
        }
    };
    auto ticks_y = [&](const std::vector<double>& values, double length) {
        for (double v : values) {
            double y = axis_pixel_y(p, v);
            painter.drawLine(QPointF(box.left(), y), QPointF(box.left() + length, y));
            painter.drawLine(QPointF(box.right(), y), QPointF(box.right() - length, y));
        }
    };
    ticks_x(p.x.ticks, kTickLength);
    ticks_x(p.x.sub_ticks, kSubTickLength);
    ticks_y(p.y.ticks, kTickLength);
    ticks_y(p.y.sub_ticks, kSubTickLength);
}

void paint_texts(QPainter& painter, const PanelLayout& p, const Fonts& fonts) {
    painter.setPen(Qt::black);
    painter.setFont(fonts.text);
    QFontMetricsF metrics(fonts.text);
    double h = metrics.height();
    constexpr double kWide = 1000;  // room for a centred text; it is drawn unclipped
    for (size_t i = 0; i < p.x.ticks.size(); ++i) {
        double x = axis_pixel_x(p, p.x.ticks[i]);
        painter.drawText(QRectF(x - kWide / 2, p.frame.bottom() + kPad, kWide, h),
                         Qt::AlignHCenter | Qt::AlignTop, p.x.labels[i]);
    }
    // Measured again just as in margins_of, because the y label stands to the left of the widest
    // tick label.
    double widest = 0;
    for (size_t i = 0; i < p.y.ticks.size(); ++i) {
        double y = axis_pixel_y(p, p.y.ticks[i]);
        painter.drawText(QRectF(p.frame.left() - kPad - kWide, y - h / 2, kWide, h),
                         Qt::AlignRight | Qt::AlignVCenter, p.y.labels[i]);
        widest = std::max(widest, metrics.horizontalAdvance(p.y.labels[i]));
    }
    if (!p.xlabel.isEmpty())
        painter.drawText(
            QRectF(p.frame.left(), p.frame.bottom() + 2 * kPad + h, p.frame.width(), h),
            Qt::AlignHCenter | Qt::AlignTop, p.xlabel);
    if (!p.ylabel.isEmpty()) {
        painter.save();
        // After the turn by -90 degrees, x runs up the page and y to the right, so the text reads
        // upward, centred on the frame's height. Saving and restoring keeps the turn away from the
        // texts that follow.
        painter.translate(p.frame.left() - 2 * kPad - widest - h, p.frame.center().y());
        painter.rotate(-90);
        painter.drawText(QRectF(-kWide / 2, 0, kWide, h), Qt::AlignHCenter | Qt::AlignTop,
                         p.ylabel);
        painter.restore();
    }
    if (!p.power_text.isEmpty())
        painter.drawText(QRectF(p.power_anchor.x(), p.power_anchor.y() - h, kWide, h),
                         Qt::AlignLeft | Qt::AlignBottom, p.power_text);
    if (!p.title.isEmpty()) {
        // The title comes last because it changes the painter's font; a text drawn after it would
        // need the normal font set again.
        painter.setFont(fonts.title);
        // The box is widened equally on both sides, so a title longer than the axes box stays
        // centred over it.
        painter.drawText(p.title_box.adjusted(-kWide / 2, 0, kWide / 2, 0),
                         Qt::AlignHCenter | Qt::AlignTop, p.title);
    }
}

void paint_legend(QPainter& painter, const Panel& panel, const PanelLayout& p, const Fonts& fonts,
                  double px_per_pt) {
    if (p.legend_series.empty())
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::white);
    QRectF box(std::round(p.legend_box.left()) + 0.5, std::round(p.legend_box.top()) + 0.5,
               std::round(p.legend_box.width()), std::round(p.legend_box.height()));
    painter.drawRect(box);
    QFontMetricsF metrics(fonts.text);
    // The row height, paddings and gaps repeat those of legend_size; if they differ, the rows no
    // longer fit the box.
    double row = std::max(kLegendIcon.height(), metrics.height());
    double top = p.legend_box.top() + kLegendPadding;
    painter.setFont(fonts.text);
    for (int i : p.legend_series) {
        const Series& s = panel.series[i];
        QRectF icon(
            QPointF(p.legend_box.left() + kLegendPadding, top + (row - kLegendIcon.height()) / 2),
            kLegendIcon);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (s.kind == Series::Kind::Line) {
            painter.setPen(line_pen(s, px_per_pt));
            painter.drawLine(QPointF(icon.left(), icon.center().y()),
                             QPointF(icon.right(), icon.center().y()));
        } else {
            MarkerSprite sprite = marker_sprite(s, px_per_pt);
            painter.drawImage(icon.center() - sprite.centre, sprite.image);
        }
        // The line icon leaves its own coloured pen on the painter.
        painter.setPen(Qt::black);
        painter.drawText(QRectF(icon.right() + kLegendPadding, top, 1000, row),
                         Qt::AlignLeft | Qt::AlignVCenter, p.series_names[i]);
        top += row + kLegendRowGap;
    }
}

// Everything of a panel but its lines and markers, which are already on the image.
void paint_panel(QPainter& painter, const Panel& panel, const PanelLayout& p, const Fonts& fonts,
                 double px_per_pt) {
    paint_frame(painter, p);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    paint_texts(painter, p, fonts);
    // The legend comes last so that its white box covers the lines, markers and ticks beneath it.
    paint_legend(painter, panel, p, fonts, px_per_pt);
}

}  // namespace

void paint_figure(QImage& image, std::span<const Panel> panels, double wspace,
                  const RenderStyle& style) {
    image.fill(Qt::white);
    Fonts fonts(style);
    std::vector<PanelLayout> layouts = layout_figure(panels, wspace, style);
    {
        // The raster's block ends before the painter is opened on the same image. Within a panel
        // the markers go on after the lines and so lie over them.
        LineRaster raster(image);
        for (size_t i = 0; i < panels.size(); ++i) {
            paint_lines(raster, panels[i], layouts[i], pixels_per_point(style));
            paint_markers(image, panels[i], layouts[i], pixels_per_point(style));
        }
    }
    QPainter painter(&image);
    for (size_t i = 0; i < panels.size(); ++i)
        paint_panel(painter, panels[i], layouts[i], fonts, pixels_per_point(style));
}

namespace {

// Lines and markers with the painter's own vector primitives, for targets that are not pixels.
void paint_vector_series(QPainter& painter, const Panel& panel, const PanelLayout& p,
                         double px_per_pt) {
    // The clip must be undone again, or it would cut off the tick labels and titles, which lie
    // outside the frame.
    painter.save();
    painter.setClipRect(p.frame);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // These lines are thinned to the pixel columns of the layout as well, which keeps the number
    // of points in the SVG down.
    for_each_line(panel, p, [&](const Series& s, const std::vector<QPolygonF>& pieces) {
        painter.setPen(line_pen(s, px_per_pt));
        for (const QPolygonF& piece : pieces)
            painter.drawPolyline(piece);
    });
    for (const Series& s : panel.series) {
        if (s.kind != Series::Kind::Markers)
            continue;
        const QColor face = named_color(s.face_color), edge = named_color(s.edge_color);
        painter.setPen(edge.isValid() ? QPen(edge, kMarkerEdgePoints * px_per_pt)
                                      : QPen(Qt::NoPen));
        painter.setBrush(face.isValid() ? QBrush(face) : QBrush(Qt::NoBrush));
        // The same size as in the sprites: an area of 36 at 96 dpi gives a radius of 4. Here each
        // finite point gets its own ellipse, at its exact place.
        const double radius = std::sqrt(std::max(0.0, s.marker_area)) * px_per_pt / 2.0;
        for (size_t i = 0; i < point_count(s); ++i)
            if (finite_point(s, i))
                painter.drawEllipse(p.to_pixels(s.x[i], s.y[i]), radius, radius);
    }
    painter.restore();
}

}  // namespace

QByteArray render_svg(const std::vector<Panel>& panels, double wspace, const RenderStyle& style) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(style.size);
    // A view box equal to the size makes one SVG unit one layout pixel.
    svg.setViewBox(QRect(QPoint(0, 0), style.size));
    svg.setResolution(static_cast<int>(std::lround(style.dpi)));
    svg.setTitle("Tavrell chart");
    const Fonts fonts(style);
    const std::vector<PanelLayout> layouts = layout_figure(panels, wspace, style);
    QPainter painter(&svg);
    painter.fillRect(QRect(QPoint(0, 0), style.size), Qt::white);
    for (size_t i = 0; i < panels.size(); ++i)
        paint_vector_series(painter, panels[i], layouts[i], pixels_per_point(style));
    for (size_t i = 0; i < panels.size(); ++i)
        paint_panel(painter, panels[i], layouts[i], fonts, pixels_per_point(style));
    // The generator writes the document when painting ends, so the bytes are complete only after
    // this call.
    painter.end();
    return bytes;
}

QImage render_panel_image(const Panel& panel, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    RenderStyle style;
    style.size = image.size();
    style.shared_power = true;
    // The image's own dpi makes points, fonts and line widths fit the device it describes.
    style.dpi = image.logicalDpiY();
    // With one panel there is no gap, so the spacing has no effect.
    paint_figure(image, std::span(&panel, 1), 0.0, style);  // a plate's curves are not copied
    return image;
}

QByteArray render_panel_png(const Panel& panel, int width, int height) {
    return png_bytes(render_panel_image(panel, width, height));
}

}  // namespace tavrell
