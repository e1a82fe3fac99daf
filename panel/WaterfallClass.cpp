#include "panel/WaterfallClass.h"

#include "panel/KiwiContainerControl.h"

#include <QMouseEvent>
#include <QPainter>

namespace vp {

WaterfallClass::WaterfallClass(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QRgb WaterfallClass::setRgb(int red, int green, int blue) {
    auto clamp = [](int v) { return v > 255 ? 255 : (v < 0 ? 0 : v); };
    return qRgb(clamp(red), clamp(green), clamp(blue));
}

void WaterfallClass::NewData(QByteArrayView) {}

void WaterfallClass::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void WaterfallClass::mousePressEvent(QMouseEvent* event) {
    if (TheParent) {
        const QPoint at = event->position().toPoint();
        TheParent->WaterfallCanvas_MouseDown(at.x(), at.y());
    }
}

} // namespace vp
