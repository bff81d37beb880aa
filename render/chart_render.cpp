#include "render/chart_render.hpp"

#include <QBuffer>
#include <QPointer>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <qcustomplot.h>

namespace tavrell {

namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kLineWidthPoints = 1.5;   // width of a line series
constexpr double kMarkerEdgePoints = 1.0;  // pen of a marker's edge
constexpr double kDataMargin = 0.05;       // free room around the data, per side
constexpr int kLegendInset = 12;           // pixels between the legend and the axes' edge

double pixels_per_point(const QCustomPlot& plot) {
    return plot.logicalDpiY() / kPointsPerInch;
}

// A colour by CSS/X11 name; "none" and unknown names give no colour.
QColor named_color(const std::string& name) {
    if (name.empty() || name == "none")
        return QColor();
    return QColor::fromString(QString::fromStdString(name));
}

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

QString shown_text(const std::string& markup) {
    // Math-text spans between dollar signs: "^" raises the character or digits after it.
    QString text = QString::fromStdString(markup);
    QString out;
    bool math = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == '$') {
            math = !math;
        } else if (math && c == '^' && i + 1 < text.size()) {
            qsizetype end = i + 1;
            while (end < text.size() && (text[end].isDigit() || (end == i + 1 && text[end] == '-')))
                ++end;
            if (end == i + 1)
                end = i + 2;
            out += superscript(text.mid(i + 1, end - i - 1));
            i = end - 1;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Y tick labels of the report's charts: the tick values divided by one power of ten, which a
// text at the top of the axis shows once as "×10ⁿ" (nothing for 10⁰).
class SharedPowerTicker : public QCPAxisTicker {
  public:
    explicit SharedPowerTicker(QCPItemText* power_text) : power_text_(power_text) {}

    void generate(const QCPRange& range, const QLocale& locale, QChar format_char, int precision,
                  QVector<double>& ticks, QVector<double>* sub_ticks,
                  QVector<QString>* tick_labels) override {
        QCPAxisTicker::generate(range, locale, format_char, precision, ticks, sub_ticks,
                                tick_labels);
        int power = common_power(range, ticks);
        if (tick_labels)
            *tick_labels = labels(ticks, power);
        if (power_text_)
            power_text_->setText(power == 0
                                     ? QString()
                                     : QStringLiteral("×10") + superscript(QString::number(power)));
    }

  private:
    static int common_power(const QCPRange& range, const QVector<double>& ticks) {
        double largest = 0;
        for (double t : ticks)
            if (range.contains(t))
                largest = std::max(largest, std::abs(t));
        return largest > 0 ? static_cast<int>(std::floor(std::log10(largest))) : 0;
    }

    // As many decimals as the scaled ticks need to be shown exactly (1.25, not 1.3).
    static int decimals_for(const QVector<double>& scaled) {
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

    static QVector<QString> labels(const QVector<double>& ticks, int power) {
        double scale = std::pow(10.0, power);
        QVector<double> scaled;
        for (double t : ticks)
            scaled.push_back(t / scale);
        int decimals = decimals_for(scaled);
        QVector<QString> out;
        for (double v : scaled) {
            if (std::abs(v) < 1e-12)
                v = 0.0;  // no "-0.0"
            out.push_back(QString::number(v, 'f', decimals));
        }
        return out;
    }

    QPointer<QCPItemText> power_text_;
};

// Candidate legend positions, tried in this order; the first with the least overlap wins.
constexpr std::array<Qt::Alignment::Int, 8> kLegendPositions = {
    Qt::AlignRight | Qt::AlignTop,      Qt::AlignLeft | Qt::AlignTop,
    Qt::AlignLeft | Qt::AlignBottom,    Qt::AlignRight | Qt::AlignBottom,
    Qt::AlignLeft | Qt::AlignVCenter,   Qt::AlignRight | Qt::AlignVCenter,
    Qt::AlignHCenter | Qt::AlignBottom, Qt::AlignHCenter | Qt::AlignTop,
};

QRectF aligned_rect(const QRect& area, const QSize& size, Qt::Alignment align) {
    double x = area.left() + (area.width() - size.width()) / 2.0;
    if (align & Qt::AlignLeft)
        x = area.left();
    if (align & Qt::AlignRight)
        x = area.right() + 1 - size.width();
    double y = area.top() + (area.height() - size.height()) / 2.0;
    if (align & Qt::AlignTop)
        y = area.top();
    if (align & Qt::AlignBottom)
        y = area.bottom() + 1 - size.height();
    return QRectF(QPointF(x, y), QSizeF(size));
}

bool crosses(const QRectF& box, const QPointF& a, const QPointF& b) {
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
int overlap(const QCPAxisRect& rect, const QRectF& box) {
    int count = 0;
    for (QCPAbstractPlottable* plottable : rect.plottables()) {
        auto* curve = qobject_cast<QCPCurve*>(plottable);
        if (!curve)
            continue;
        bool line = curve->lineStyle() == QCPCurve::lsLine;
        QPointF previous;
        bool has_previous = false;
        for (const QCPCurveData& d : *curve->data()) {
            if (std::isnan(d.key) || std::isnan(d.value)) {
                has_previous = false;
                continue;
            }
            QPointF p = curve->coordsToPixels(d.key, d.value);
            if (box.contains(p))
                ++count;
            if (line && has_previous && crosses(box, previous, p))
                ++count;
            previous = p;
            has_previous = true;
        }
    }
    return count;
}

QCPLegend* legend_of(QCPAxisRect& rect) {
    QCPLayoutInset* inset = rect.insetLayout();
    for (int i = 0; i < inset->elementCount(); ++i)
        if (auto* legend = qobject_cast<QCPLegend*>(inset->elementAt(i)))
            return legend;
    return nullptr;
}

void place_legend_best(QCPAxisRect& rect) {
    QCPLegend* legend = legend_of(rect);
    if (!legend)
        return;
    QRect area = rect.rect().marginsRemoved(rect.insetLayout()->margins());
    QSize size = legend->minimumOuterSizeHint();
    Qt::Alignment best = Qt::AlignRight | Qt::AlignTop;
    int least = std::numeric_limits<int>::max();
    for (auto position : kLegendPositions) {
        int hidden = overlap(rect, aligned_rect(area, size, Qt::Alignment(position)));
        if (hidden < least) {
            least = hidden;
            best = Qt::Alignment(position);
        }
    }
    rect.insetLayout()->setInsetAlignment(rect.insetLayout()->elements(false).indexOf(legend),
                                          best);
}

// The figure's panels in one row: titles above, axes below. The axes all get the same width,
// and the gap between neighbouring axes is wspace times that width. Each layout pass also
// moves every legend to its best position for the current geometry.
class PanelRow : public QCPLayoutGrid {
  public:
    explicit PanelRow(double wspace) : wspace_(wspace) {}

    void updateLayout() override {
        QCPLayoutGrid::updateLayout();
        place_columns();
        for (int c = 0; c < columnCount(); ++c)
            if (auto* rect = qobject_cast<QCPAxisRect*>(element(1, c)))
                place_legend_best(*rect);
    }

  private:
    void place_columns() {
        int n = columnCount();
        if (n == 0 || rowCount() < 2)
            return;
        auto* first = qobject_cast<QCPAxisRect*>(element(1, 0));
        auto* last = qobject_cast<QCPAxisRect*>(element(1, n - 1));
        if (!first || !last)
            return;
        double free = rect().width() - first->margins().left() - last->margins().right();
        double width = free / (n + wspace_ * (n - 1));
        for (int c = 0; c < n; ++c) {
            double left = rect().left() + first->margins().left() + c * width * (1 + wspace_);
            int inner_left = static_cast<int>(std::lround(left));
            int inner_right = static_cast<int>(std::lround(left + width));
            for (int r = 0; r < rowCount(); ++r) {
                QCPLayoutElement* el = element(r, c);
                if (!el)
                    continue;
                QRect outer = el->outerRect();
                outer.setLeft(inner_left - el->margins().left());
                outer.setRight(inner_right - 1 + el->margins().right());
                el->setOuterRect(outer);
            }
        }
    }

    double wspace_;
};

QCPCurve* add_series(QCPAxisRect& rect, const Series& s, double px_per_pt) {
    auto* curve = new QCPCurve(rect.axis(QCPAxis::atBottom), rect.axis(QCPAxis::atLeft));
    size_t n = std::min(s.x.size(), s.y.size());
    QVector<double> x(s.x.begin(), s.x.begin() + static_cast<long>(n));
    QVector<double> y(s.y.begin(), s.y.begin() + static_cast<long>(n));
    curve->setData(x, y);
    curve->setName(shown_text(s.label));
    if (s.kind == Series::Kind::Line) {
        curve->setPen(QPen(named_color(s.color), kLineWidthPoints * px_per_pt));
        curve->setLineStyle(QCPCurve::lsLine);
    } else {
        curve->setLineStyle(QCPCurve::lsNone);
        QColor face = named_color(s.face_color);
        QPen edge(named_color(s.edge_color), kMarkerEdgePoints * px_per_pt);
        QBrush fill = face.isValid() ? QBrush(face) : QBrush(Qt::NoBrush);
        double diameter = std::sqrt(std::max(0.0, s.marker_area)) * px_per_pt;
        curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, edge, fill, diameter));
    }
    return curve;
}

// Smallest and largest finite value; lower > upper when there is none.
struct Bounds {
    double lower = std::numeric_limits<double>::infinity();
    double upper = -std::numeric_limits<double>::infinity();
    void add(double v) {
        lower = std::min(lower, v);
        upper = std::max(upper, v);
    }
};

// An axis range around the bounds with a little free room; a single value gets room too.
void set_range(QCPAxis& axis, const Bounds& b) {
    if (b.lower > b.upper)
        return;  // no data: the axis keeps its default range
    double room = (b.upper - b.lower) * kDataMargin;
    if (room == 0)
        room = b.lower == 0 ? 1.0 : std::abs(b.lower) * kDataMargin;
    axis.setRange(b.lower - room, b.upper + room);
}

// Axis ranges that follow the data drawn on the panel; points that are not finite are left out.
void rescale(QCPAxisRect& rect, const Panel& panel) {
    Bounds x, y;
    for (const Series& s : panel.series)
        for (size_t i = 0; i < std::min(s.x.size(), s.y.size()); ++i)
            if (std::isfinite(s.x[i]) && std::isfinite(s.y[i])) {
                x.add(s.x[i]);
                y.add(s.y[i]);
            }
    set_range(*rect.axis(QCPAxis::atBottom), x);
    set_range(*rect.axis(QCPAxis::atLeft), y);
}

void add_legend(QCPAxisRect& rect, const Panel& panel, const QList<QCPCurve*>& curves) {
    auto* legend = new QCPLegend;
    rect.insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
    rect.insetLayout()->setMargins(
        QMargins(kLegendInset, kLegendInset, kLegendInset, kLegendInset));
    legend->setLayer(QStringLiteral("legend"));
    legend->setVisible(true);
    for (size_t i = 0; i < panel.series.size(); ++i) {
        const Series& s = panel.series[i];
        if (s.in_legend && !s.label.empty())
            curves[static_cast<int>(i)]->addToLegend(legend);
    }
}

// A text above the top-left corner of the axes that shows the y axis' power of ten.
QCPItemText* add_power_text(QCustomPlot& plot, QCPAxisRect& rect) {
    auto* text = new QCPItemText(&plot);
    text->setClipToAxisRect(false);
    text->position->setType(QCPItemPosition::ptAxisRectRatio);
    text->position->setAxisRect(&rect);
    text->position->setCoords(0, 0);
    text->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    text->setPadding(QMargins(0, 0, 0, 2));
    QFontMetrics metrics(text->font());
    rect.setMinimumMargins(QMargins(0, metrics.height() + 4, 0, 0));
    return text;
}

void build_panel(QCustomPlot& plot, PanelRow& row, int column, const Panel& panel,
                 bool scientific_y) {
    auto* rect = new QCPAxisRect(&plot);
    row.addElement(1, column, rect);
    rect->setupFullAxesBox();
    for (QCPAxis* axis : rect->axes())
        axis->grid()->setVisible(false);
    QFont title_font = plot.font();
    title_font.setPointSizeF(title_font.pointSizeF() * 1.2);
    row.addElement(0, column, new QCPTextElement(&plot, shown_text(panel.title), title_font));
    rect->axis(QCPAxis::atBottom)->setLabel(shown_text(panel.xlabel));
    rect->axis(QCPAxis::atLeft)->setLabel(shown_text(panel.ylabel));

    double px_per_pt = pixels_per_point(plot);
    QList<QCPCurve*> curves;
    for (const Series& s : panel.series)
        curves.push_back(add_series(*rect, s, px_per_pt));
    rescale(*rect, panel);
    if (panel.legend)
        add_legend(*rect, panel, curves);
    if (scientific_y) {
        auto ticker = QSharedPointer<SharedPowerTicker>::create(add_power_text(plot, *rect));
        rect->axis(QCPAxis::atLeft)->setTicker(ticker);
    }
}

// The PNG without its physical resolution chunk: a spreadsheet program then shows the image
// pixel for pixel, where Qt's 3780 dots per metre would shrink it by a fraction of a pixel.
QByteArray without_resolution(const QByteArray& png) {
    constexpr qsizetype kSignature = 8;
    QByteArray out = png.left(kSignature);
    qsizetype at = kSignature;
    while (at + 12 <= png.size()) {
        auto length = static_cast<qsizetype>(qFromBigEndian<quint32>(png.constData() + at));
        qsizetype chunk = 12 + length;  // length, type, data, checksum
        if (at + chunk > png.size())
            return png;
        if (png.mid(at + 4, 4) != "pHYs")
            out += png.mid(at, chunk);
        at += chunk;
    }
    return out;
}

void build_figure(QCustomPlot& plot, const std::vector<Panel>& panels, double wspace,
                  bool scientific_y) {
    plot.clearItems();
    plot.clearPlottables();
    plot.plotLayout()->clear();
    plot.setAutoAddPlottableToLegend(false);
    auto* row = new PanelRow(wspace);
    plot.plotLayout()->addElement(0, 0, row);
    for (size_t i = 0; i < panels.size(); ++i)
        build_panel(plot, *row, static_cast<int>(i), panels[i], scientific_y);
    if (row->rowCount() > 1)
        row->setRowStretchFactor(0, 0.001);
}

}  // namespace

void render_figure(const Figure& figure, QCustomPlot& canvas) {
    build_figure(canvas, figure.panels, figure.wspace, false);
    canvas.replot();
}

void render_panel(const Panel& panel, QCustomPlot& plot) {
    build_figure(plot, {panel}, 0.0, true);
}

QByteArray render_panel_png(const Panel& panel, int width, int height) {
    QCustomPlot plot;
    render_panel(panel, plot);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    plot.toPixmap(width, height).save(&buffer, "PNG");
    return without_resolution(bytes);
}

}  // namespace tavrell
