#include "test_loading_shape_item.h"

#include <QPainter>
#include <QPen>

#include "test_loading_shapes.h"

namespace zantaro::kit {

TestLoadingShapeItem::TestLoadingShapeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, &TestLoadingShapeItem::sidesAsDoubleChanged);
    connect(this, &QQuickItem::heightChanged, this, &TestLoadingShapeItem::sidesAsDoubleChanged);
}

void TestLoadingShapeItem::setShape(Shape shape) {
    if (shape_ == shape) return;
    shape_ = shape;
    emit shapeChanged();
    emit sidesAsDoubleChanged();
    update();
}

void TestLoadingShapeItem::setSidesAsDouble(double value) {
    if (value_ == value) return;
    value_ = value;
    emit sidesAsDoubleChanged();
    update();
}

void TestLoadingShapeItem::setMarkRadius(double radius) {
    if (radius_ == radius) return;
    radius_ = radius;
    emit sizeChanged();
    update();
}

void TestLoadingShapeItem::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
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
    pen.setMiterLimit(10.0);
    painter->strokePath(path, pen);
}

}  // namespace zantaro::kit
