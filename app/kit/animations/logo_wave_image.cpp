/*
 * Loads an SVG into a renderer and paints it clipped to the LogoAnimationShape built from number_,
 * ang_ and time_. Each setter emits its own signal and asks for a repaint only while the item is
 * visible. Becoming visible brings the skipped repaint.
 */
#include "kit/animations/logo_wave_image.h"

#include <QPainter>
#include <QQmlFile>

#include "kit/animations/logo_animation_shape.h"
#include "kit/base/assign_if_changed.h"

namespace zantaro::kit {

LogoWaveImage::LogoWaveImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void LogoWaveImage::setSource(const QUrl& source) {
    if (source_ == source) return;
    source_ = source;
    // The old renderer goes first, so a source that fails to load leaves ready() false rather than
    // keeping the previous image.
    renderer_.reset();
    const QString file = QQmlFile::urlToLocalFileOrQrc(source);
    if (!file.isEmpty()) {
        auto renderer = std::make_unique<QSvgRenderer>(file);
        // An SVG the renderer cannot read is discarded.
        if (renderer->isValid()) renderer_ = std::move(renderer);
    }
    // An empty source clears the image without a warning.
    if (!renderer_ && !source.isEmpty()) qWarning("LogoWaveImage: cannot load %s", qPrintable(source.toString()));
    emit sourceChanged();
    repaintIfShown();
}

void LogoWaveImage::setShapeValue(double& field, double value, void (LogoWaveImage::*changed)()) {
    if (!kit::assignIfChanged(field, value)) return;
    // Emits the notify signal passed in as a member pointer, so the three shape setters share one
    // body.
    emit(this->*changed)();
    repaintIfShown();
}

// A repaint asked while hidden (a loading overlay that has faded out while
// its logo still drains) would render the whole window for nothing shown:
// the item repaints once it shows instead.
void LogoWaveImage::repaintIfShown() {
    if (isVisible()) update();
}

void LogoWaveImage::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    // Catches up on any repaint that repaintIfShown skipped while the item was hidden.
    if (change == ItemVisibleHasChanged && value.boolValue) update();
}

void LogoWaveImage::setNumber(double number) {
    setShapeValue(number_, number, &LogoWaveImage::numberChanged);
}
void LogoWaveImage::setAng(double ang) {
    setShapeValue(ang_, ang, &LogoWaveImage::angChanged);
}
void LogoWaveImage::setTime(double time) {
    setShapeValue(time_, time, &LogoWaveImage::timeChanged);
}

void LogoWaveImage::paint(QPainter* painter) {
    // With no image or no area there is nothing to draw.
    if (!renderer_ || width() <= 0 || height() <= 0) return;
    const LogoAnimationShape shape{number_, ang_, time_};
    painter->setRenderHint(QPainter::Antialiasing);
    // The clip is set before rendering, so the SVG shows only below the wave.
    painter->setClipPath(shape.path(size()));
    renderer_->render(painter, QRectF(QPointF(0, 0), size()));
}

}  // namespace zantaro::kit
