// Paints the four corners outside a rounded rectangle in a solid colour. Laid
// over content in the colour of the backdrop, it gives that content rounded
// corners, which Qt Quick's rectangular clip cannot, without a shader.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace zantaro::kit {

class CornerCover : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit CornerCover(QQuickItem* parent = nullptr);

    double radius() const { return radius_; }
    void setRadius(double radius);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void radiusChanged();
    void colorChanged();

private:
    double radius_ = 8.0;
    QColor color_ = Qt::white;
};

}  // namespace zantaro::kit
