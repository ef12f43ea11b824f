#include "kit/base/right_clickable_view.h"

#include <QMouseEvent>

#include "kit/base/assign_if_changed.h"
#include "kit/base/click_able_delegate.h"

namespace zantaro::kit {

RightClickableView::RightClickableView(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
}

void RightClickableView::setDelegate(QObject* delegate) {
    if (kit::assignIfChanged(delegate_, delegate)) emit delegateChanged();
}

void RightClickableView::setUserData(const QVariant& userData) {
    if (kit::assignIfChanged(userData_, userData)) emit userDataChanged();
}

ClickAbleDelegate* RightClickableView::liveDelegate() const {
    return delegate_ ? qobject_cast<ClickAbleDelegate*>(delegate_.data()) : nullptr;
}

void RightClickableView::openMenu() {
    ClickAbleDelegate* target = liveDelegate();
    if (!target) return;
    const QPointF at = mapToScene(QPointF(width() / 2, height() / 2));
    target->onRightClick(userData_, at.x(), at.y());
}

void RightClickableView::mousePressEvent(QMouseEvent* event) {
    // Accepted either way: the catcher owns presses in its area.
    event->accept();
    ClickAbleDelegate* target = liveDelegate();
    if (!target) return;
    if (event->button() == Qt::LeftButton) {
        target->onClick(userData_);
    } else if (event->button() == Qt::RightButton) {
        // Scene coordinates of a Quick window are window coordinates with a
        // top-left origin, which is where a context menu gets placed.
        const QPointF at = event->scenePosition();
        target->onRightClick(userData_, at.x(), at.y());
    }
}

}  // namespace zantaro::kit
