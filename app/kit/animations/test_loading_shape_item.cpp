/*
 * Exposes the shape choice, animated value, mark radius and colour as QML properties. Each setter
 * stores only a changed value, emits its signal and schedules a repaint, and paint rebuilds the
 * outline from TestLoadingShapes for the current size.
 */
#include "kit/animations/test_loading_shape_item.h"

#include <QPainter>
#include <QPen>

#include "kit/animations/test_loading_shapes.h"
#include "kit/base/assign_if_changed.h"

namespace zantaro::kit {

TestLoadingShapeItem::TestLoadingShapeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The outline depends on the item's size, so a resize renotifies `empty`, whose notify signal
    // is sidesAsDoubleChanged.
    connect(this, &QQuickItem::widthChanged, this, &TestLoadingShapeItem::sidesAsDoubleChanged);
    connect(this, &QQuickItem::heightChanged, this, &TestLoadingShapeItem::sidesAsDoubleChanged);
}

void TestLoadingShapeItem::setShape(Shape shape) {
    if (!kit::assignIfChanged(shape_, shape)) return;
    emit shapeChanged();
    // A new shape can change whether anything is drawn, so `empty` is renotified as well.
    emit sidesAsDoubleChanged();
    update();
}

void TestLoadingShapeItem::setSidesAsDouble(double value) {
    if (!kit::assignIfChanged(value_, value)) return;
    emit sidesAsDoubleChanged();
    update();
}

void TestLoadingShapeItem::setMarkRadius(double radius) {
    if (!kit::assignIfChanged(radius_, radius)) return;
    // The radius is the QML `size` property, hence sizeChanged.
    emit sizeChanged();
    update();
}

void TestLoadingShapeItem::setColor(const QColor& color) {
    if (!kit::assignIfChanged(color_, color)) return;
    emit colorChanged();
    update();
}

QPainterPath TestLoadingShapeItem::outline() const {
    switch (shape_) {
        case Bar:
            return TestLoadingShapes::bar(size(), value_);
        case Runner:
            return TestLoadingShapes::runner(size(), value_);
        case CheckMark:
            return TestLoadingShapes::checkMark(size(), value_, radius_);
    }
    // Reached only for a value outside the enum; an empty path draws nothing.
    return {};
}

bool TestLoadingShapeItem::empty() const {
    return outline().isEmpty();
}

void TestLoadingShapeItem::paint(QPainter* painter) {
    const QPainterPath path = outline();
    if (path.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    if (shape_ == Bar) {
        painter->fillPath(path, color_);
        return;
    }
    QPen pen(color_, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    // With a miter join, a limit of 10 keeps the tick's sharp corner pointed instead of letting it
    // fall back to a bevel.
    pen.setMiterLimit(10.0);
    painter->strokePath(path, pen);
}

}  // namespace zantaro::kit
