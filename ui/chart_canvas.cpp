/*
 * Paints a figure's panels and turns mouse input into per-panel axis ranges. show_figure copies
 * the figure; wheel and drag handlers store a range through set_view, and the next paint hands
 * these to the renderer by way of style(). Hit tests use the same style and layout as painting, so
 * pointer positions match what is on screen. The context menu just reports a panel index through
 * on_save, while picture and save_chart render the copy again at a fixed size and write it to
 * disk.
 */
#include "ui/chart_canvas.hpp"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "engine/safe_save.hpp"
#include "engine/values.hpp"
#include "render/png_image.hpp"
#include "ui/app.hpp"
#include "ui/recent_files.hpp"

namespace tavrell {

namespace {

constexpr double kZoomPerStep = 0.8;  // of the ranges, per wheel step towards the chart
constexpr double kWheelStep = 120;    // angle delta of one wheel step
constexpr QSize kPanelPicture{800, 600};
// The narrowest range a zoom goes to, relative to the values: keeps ticks computable.
constexpr double kNarrowestRange = 1e-9;

// What kind of chart a panel shows, by its texts: a view set on one kind is kept while the
// panel shows that kind.
std::string kind_of(const Panel& panel) {
    if (panel.empty())
        return {};
    // The line breaks keep texts apart, so that "ab" with "c" does not equal "a" with "bc".
    return panel.title + '\n' + panel.xlabel + '\n' + panel.ylabel;
}

// The range scaled by factor around the value at.
std::pair<double, double> zoomed(double lower, double upper, double at, double factor) {
    // The value under the pointer keeps its relative place: 0 to 10 scaled by 0.8 around 2 gives
    // 0.4 to 8.4, and 2 still lies a fifth of the way along.
    double new_lower = at - (at - lower) * factor;
    double new_upper = at + (upper - at) * factor;
    // The 1e-300 keeps the limit above zero when both bounds are 0, so a collapsed range is still
    // refused.
    const double smallest =
        kNarrowestRange * std::max({std::abs(new_lower), std::abs(new_upper), 1e-300});
    if (new_upper - new_lower < smallest)
        return {lower, upper};
    return {new_lower, new_upper};
}

}  // namespace

ChartCanvas::ChartCanvas(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartCanvas::show_figure(const Figure& figure) {
    panels_ = figure.panels;
    wspace_ = figure.wspace;
    // Views are kept by panel index; added panels start without one. New data under unchanged
    // texts therefore keeps the user's zoom.
    views_.resize(panels_.size());
    view_kinds_.resize(panels_.size());
    for (std::size_t i = 0; i < panels_.size(); ++i)
        if (views_[i] && kind_of(panels_[i]) != view_kinds_[i])
            views_[i].reset();
    update();
}

RenderStyle ChartCanvas::style() const {
    RenderStyle style;
    style.size = size();
    style.font = font();
    style.dpi = logicalDpiY();
    style.views = views_;
    return style;
}

std::vector<PanelLayout> ChartCanvas::layout() const {
    return layout_figure(panels_, wspace_, style());
}

int ChartCanvas::panel_at(QPointF point) const {
    const std::vector<PanelLayout> panels = layout();
    // Only the frame counts: a point outside every frame, such as in the gap between two, gives
    // -1.
    for (std::size_t i = 0; i < panels.size(); ++i)
        if (panels[i].frame.contains(point))
            return static_cast<int>(i);
    return -1;
}

void ChartCanvas::set_view(int panel, const AxisRanges& view) {
    views_[panel] = view;
    // show_figure later compares this text to decide whether the view still applies.
    view_kinds_[panel] = kind_of(panels_[panel]);
    update();
}

void ChartCanvas::paintEvent(QPaintEvent*) {
    QImage image(size(), QImage::Format_RGB32);
    paint_figure(image, panels_, wspace_, style());
    QPainter(this).drawImage(0, 0, image);
}

void ChartCanvas::wheelEvent(QWheelEvent* event) {
    const int panel = panel_at(event->position());
    if (panel < 0 || event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    const PanelLayout p = layout()[panel];
    // One step forward (120) gives 0.8, one back gives 1.25, and a half step of 60 about 0.89, so
    // fine-grained wheels zoom smoothly.
    const double factor = std::pow(kZoomPerStep, event->angleDelta().y() / kWheelStep);
    const QPointF at = event->position();
    const double x =
        p.x.lower + (at.x() - p.frame.left()) / p.frame.width() * (p.x.upper - p.x.lower);
    // Pixels count downwards while values grow upwards, hence the distance from the frame's
    // bottom.
    const double y =
        p.y.lower + (p.frame.bottom() - at.y()) / p.frame.height() * (p.y.upper - p.y.lower);
    const auto [x_lower, x_upper] = zoomed(p.x.lower, p.x.upper, x, factor);
    const auto [y_lower, y_upper] = zoomed(p.y.lower, p.y.upper, y, factor);
    set_view(panel, {x_lower, x_upper, y_lower, y_upper});
    event->accept();
}

void ChartCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    drag_panel_ = panel_at(event->position());
    if (drag_panel_ >= 0) {
        drag_from_ = event->position();
        // Each move is worked out from these starting ranges, not from the previous move, so
        // rounding does not add up during a drag.
        drag_start_ = ranges_of(layout()[drag_panel_]);
        setCursor(Qt::ClosedHandCursor);
    }
}

void ChartCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (drag_panel_ < 0 || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const QRectF frame = layout()[drag_panel_].frame;
    const QPointF moved = event->position() - drag_from_;
    // In a frame 400 pixels wide showing 0 to 10, moving 40 pixels right gives dx = 1 and the view
    // -1 to 9. The y bounds add dy instead, because pixel y grows downwards.
    const double dx = moved.x() / frame.width() * (drag_start_.x_upper - drag_start_.x_lower);
    const double dy = moved.y() / frame.height() * (drag_start_.y_upper - drag_start_.y_lower);
    set_view(drag_panel_, {drag_start_.x_lower - dx, drag_start_.x_upper - dx,
                           drag_start_.y_lower + dy, drag_start_.y_upper + dy});
}

void ChartCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && drag_panel_ >= 0) {
        drag_panel_ = -1;
        unsetCursor();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ChartCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    const int panel = panel_at(event->position());
    if (panel < 0)
        return QWidget::mouseDoubleClickEvent(event);
    views_[panel].reset();
    // Moving the mouse before the second click is released then pans nothing.
    drag_panel_ = -1;
    update();
}

void ChartCanvas::contextMenuEvent(QContextMenuEvent* event) {
    if (!on_save)
        return QWidget::contextMenuEvent(event);
    const int panel = panel_at(event->pos());
    QMenu menu(this);
    menu.setObjectName("canvas_menu");
    QAction* chart = menu.addAction("Save chart as...");
    QAction* figure = panels_.size() > 1 ? menu.addAction("Save whole figure as...") : nullptr;
    // exec blocks until the menu closes and returns null when it is dismissed. figure is null too
    // for a single panel, so chosen is tested before the comparisons.
    const QAction* chosen = menu.exec(event->globalPos());
    if (chosen && chosen == chart)
        on_save(panels_.size() == 1 ? 0 : panel);
    else if (chosen && chosen == figure)
        on_save(-1);
}

QByteArray ChartCanvas::picture(int panel, bool svg) const {
    // The size does not depend on the widget: three panels give 2400 by 600 pixels, one gives 800
    // by 600, and an empty figure still gets the width of one.
    RenderStyle style;
    style.font = font();
    std::vector<Panel> shown = panels_;
    style.views = views_;
    double wspace = wspace_;
    style.size =
        QSize(kPanelPicture.width() * static_cast<int>(std::max<std::size_t>(1, shown.size())),
              kPanelPicture.height());
    if (panel >= 0) {
        // at() throws for an index beyond the panels. The view is cut down along with the panel,
        // as the renderer receives both lists by position.
        shown = {panels_.at(panel)};
        style.views = {views_.at(panel)};
        style.size = kPanelPicture;
        wspace = 0;
    }
    if (svg)
        return render_svg(shown, wspace, style);
    QImage image(style.size, QImage::Format_RGB32);
    paint_figure(image, shown, wspace, style);
    return png_bytes(image);
}

void render_figure(const Figure& figure, ChartCanvas& canvas) {
    canvas.show_figure(figure);
}

void save_chart(App& app, const ChartCanvas& canvas, int panel) {
    std::string path =
        app.dialogs.save_file(app.program_window, "PNG image (*.png);;SVG image (*.svg)", ".png",
                              app.suggested_name("-chart.png"));
    if (path.empty())
        return;
    QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    // A bare name such as "plate" becomes "plate.png"; the lower-casing above lets "plate.SVG"
    // pass as well.
    if (suffix.isEmpty()) {
        path += ".png";
        suffix = "png";
    }
    if (suffix != "png" && suffix != "svg")
        throw Failure("A chart is saved as a PNG (.png) or SVG (.svg) picture, not as ." +
                      suffix.toStdString());
    const QByteArray bytes = canvas.picture(panel, suffix == "svg");
    // The string carries raw bytes with their length, so zero bytes inside a PNG survive. The
    // folder and the status message follow only once save_text has returned.
    save_text(path, bytes.toStdString());
    remember_folder(path);
    app.show_status("Chart saved as " +
                    QFileInfo(QString::fromStdString(path)).fileName().toStdString());
}

}  // namespace tavrell
