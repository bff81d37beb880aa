#include "ui/chart_canvas.hpp"

#include <QImage>
#include <QPainter>

namespace tavrell {

ChartCanvas::ChartCanvas(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartCanvas::show_figure(const Figure& figure) {
    panels_ = figure.panels;
    wspace_ = figure.wspace;
    update();
}

RenderStyle ChartCanvas::style() const {
    RenderStyle style;
    style.size = size();
    style.font = font();
    style.dpi = logicalDpiY();
    return style;
}

std::vector<PanelLayout> ChartCanvas::layout() const {
    return layout_figure(panels_, wspace_, style());
}

void ChartCanvas::paintEvent(QPaintEvent*) {
    QImage image(size(), QImage::Format_RGB32);
    paint_figure(image, panels_, wspace_, style());
    QPainter(this).drawImage(0, 0, image);
}

void render_figure(const Figure& figure, ChartCanvas& canvas) {
    canvas.show_figure(figure);
}

}  // namespace tavrell
