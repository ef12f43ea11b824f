// A single-colour icon of the kit: the shape of an SVG under icons/, painted
// in `color` (what the platform calls a template image). Tinting is done on
// the CPU, so it works with the software renderer and without shader effects.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QSvgRenderer>

namespace zantaro::kit {

class TemplateIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The icon's file name without ".svg", e.g. "ic_sort_up".
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit TemplateIcon(QQuickItem* parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString& name);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

    static QString resourcePath(const QString& name);

signals:
    void nameChanged();
    void colorChanged();

private:
    QString name_;
    QColor color_ = Qt::black;
    QSvgRenderer renderer_;
};

}  // namespace zantaro::kit
