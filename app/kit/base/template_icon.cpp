/*
 * Loads an SVG by name from the kit's icon resources and paints its shape filled with one colour,
 * rasterised at the window's device pixel ratio.
 */
#include "kit/base/template_icon.h"

#include "kit/base/assign_if_changed.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

namespace zantaro::kit {

TemplateIcon::TemplateIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

QString TemplateIcon::resourcePath(const QString& name) {
    return QStringLiteral(":/Zantaro/Kit/icons/%1.svg").arg(name);
}

void TemplateIcon::setName(const QString& name) {
    if (name_ == name) return;
    name_ = name;
    // A missing or broken file leaves the renderer invalid; the implicit size then becomes 0 by 0
    // and paint draws nothing.
    renderer_.load(resourcePath(name_));
    if (renderer_.isValid()) {
        setImplicitSize(renderer_.defaultSize().width(), renderer_.defaultSize().height());
    } else {
        setImplicitSize(0, 0);
    }
    emit nameChanged();
    update();
}

void TemplateIcon::setColor(const QColor& color) {
    if (!kit::assignIfChanged(color_, color)) return;
    emit colorChanged();
    update();
}

void TemplateIcon::paint(QPainter* painter) {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Drawn in device pixels so it stays sharp: a 16 by 16 item at ratio 2 renders a 32 by 32
    // image, which is then scaled back into the item's 16 by 16 rect.
    const QSize pixels = (size() * ratio).toSize();
    if (!renderer_.isValid() || pixels.isEmpty()) return;
    // The SVG's alpha is the shape; its own colours are replaced.
    QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        // Scoped so that this painter finishes with the image before the image is drawn.
        QPainter shapePainter(&shape);
        renderer_.render(&shapePainter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // SourceIn keeps each pixel's alpha from the SVG and takes its colour from color_, so
        // anti-aliased edges stay soft in the new colour.
        shapePainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        shapePainter.fillRect(shape.rect(), color_);
    }
    painter->drawImage(QRectF(QPointF(0, 0), size()), shape);
}

}  // namespace zantaro::kit
