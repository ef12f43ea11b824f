// Paints one of the port test indicator's outlines (TestLoadingShapes): the
// bar filled, the runner and the check mark stroked 3 points wide with round
// caps. QML animates `sidesAsDouble`; every change repaints.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace zantaro::kit {

class TestLoadingShapeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(TestLoadingShape)
    Q_PROPERTY(Shape shape READ shape WRITE setShape NOTIFY shapeChanged)
    Q_PROPERTY(double sidesAsDouble READ sidesAsDouble WRITE setSidesAsDouble NOTIFY sidesAsDoubleChanged)
    // The check mark's circle radius; the other outlines ignore it.
    Q_PROPERTY(double size READ markRadius WRITE setMarkRadius NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Whether the current value draws anything at all.
    Q_PROPERTY(bool empty READ empty NOTIFY sidesAsDoubleChanged)

public:
    enum Shape { Bar, Runner, CheckMark };
    Q_ENUM(Shape)

    explicit TestLoadingShapeItem(QQuickItem* parent = nullptr);

    Shape shape() const { return shape_; }
    void setShape(Shape shape);
    double sidesAsDouble() const { return value_; }
    void setSidesAsDouble(double value);
    double markRadius() const { return radius_; }
    void setMarkRadius(double radius);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool empty() const;

    void paint(QPainter* painter) override;

signals:
    void shapeChanged();
    void sidesAsDoubleChanged();
    void sizeChanged();
    void colorChanged();

private:
    QPainterPath outline() const;

    Shape shape_ = Bar;
    double value_ = 0.0;
    double radius_ = 0.0;
    QColor color_ = Qt::black;
};

}  // namespace zantaro::kit
