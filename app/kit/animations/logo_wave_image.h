// An SVG image seen through the loading logo's liquid surface: only the part
// below the wave is painted. Clipping a painter keeps this on the software
// renderer, with no shader effect.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>
#include <QSvgRenderer>
#include <QUrl>

#include <memory>

namespace zantaro::kit {

class LogoWaveImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // An SVG file (qrc: or file:), drawn stretched over the item.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double number READ number WRITE setNumber NOTIFY numberChanged)
    Q_PROPERTY(double ang READ ang WRITE setAng NOTIFY angChanged)
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY timeChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY sourceChanged)

public:
    explicit LogoWaveImage(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    double number() const { return number_; }
    void setNumber(double number);
    double ang() const { return ang_; }
    void setAng(double ang);
    double time() const { return time_; }
    void setTime(double time);
    bool ready() const { return renderer_ != nullptr; }

    void paint(QPainter* painter) override;

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

signals:
    void sourceChanged();
    void numberChanged();
    void angChanged();
    void timeChanged();

private:
    void setShapeValue(double& field, double value, void (LogoWaveImage::*changed)());
    void repaintIfShown();

    QUrl source_;
    std::unique_ptr<QSvgRenderer> renderer_;  // null until a source loads
    double number_ = 0.0;
    double ang_ = 0.0;
    double time_ = 0.0;
};

}  // namespace zantaro::kit
