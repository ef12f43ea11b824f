/*
 * Paints the item's bounds minus a rounded rectangle of radius_ in color_. It repaints only when a
 * setter actually changes its value.
 */
#include "kit/animations/corner_cover.h"

#include "kit/base/assign_if_changed.h"

#include <QPainter>
#include <QPainterPath>

namespace zantaro::kit {

CornerCover::CornerCover(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Only paints; clicks and drags reach the content underneath.
    setAcceptedMouseButtons(Qt::NoButton);
}

void CornerCover::setRadius(double radius) {
    // A false result means the value was already set, so no signal and no repaint follow.
    if (!kit::assignIfChanged(radius_, radius)) return;
    emit radiusChanged();
    update();
}

void CornerCover::setColor(const QColor& color) {
    if (!kit::assignIfChanged(color_, color)) return;
    emit colorChanged();
    update();
}

void CornerCover::paint(QPainter* painter) {
    const QRectF bounds(QPointF(0, 0), size());
    // A radius of zero or less leaves no corners to cover, and an empty item has nothing to fill.
    if (bounds.isEmpty() || radius_ <= 0.0) return;
    QPainterPath corners;
    corners.addRect(bounds);
    QPainterPath inside;
    inside.addRoundedRect(bounds, radius_, radius_);
    painter->setRenderHint(QPainter::Antialiasing);
    // The full rectangle minus the rounded one leaves just the four corner slivers.
    painter->fillPath(corners.subtracted(inside), color_);
}

}  // namespace zantaro::kit
