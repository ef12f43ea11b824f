// The keyboard side of a control: laid over the control (anchors.fill), it
// joins the window's Tab chain in the place the control has in the item
// tree, so Tab and Shift+Tab reach it in reading order; Return, Enter and
// Space on it emit `pressed`, as a click on the control does. `visualFocus`
// holds while the keyboard (not a click) gave it the focus, for the ring
// (Pressable.qml draws one).
//
// Inside `arrowGroup` (a menu, a list), the arrow keys go to the area
// before or after it among the group's areas that show; with
// `pressOnArrow` the area reached is pressed as well (the left menu picks
// the screen it reaches).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>

namespace zantaro::kit {

class KeyPressArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool visualFocus READ visualFocus NOTIFY visualFocusChanged)
    Q_PROPERTY(QQuickItem* arrowGroup READ arrowGroup WRITE setArrowGroup NOTIFY arrowGroupChanged)
    Q_PROPERTY(bool pressOnArrow READ pressOnArrow WRITE setPressOnArrow NOTIFY pressOnArrowChanged)

public:
    explicit KeyPressArea(QQuickItem* parent = nullptr);

    bool visualFocus() const { return visualFocus_; }
    QQuickItem* arrowGroup() const { return arrowGroup_; }
    void setArrowGroup(QQuickItem* group);
    bool pressOnArrow() const { return pressOnArrow_; }
    void setPressOnArrow(bool press);

    // Gives this area the focus as Tab would, its ring showing.
    Q_INVOKABLE void takeKeyboard();

    // The areas inside `group` that show and are enabled, in the order of
    // the item tree (reading order).
    static QList<KeyPressArea*> areasIn(QQuickItem* group);

signals:
    void pressed();
    void visualFocusChanged();
    void arrowGroupChanged();
    void pressOnArrowChanged();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setVisualFocus(bool shown);
    // The area before (-1) or after (1) this one in its group; false when
    // there is none that way.
    bool stepInGroup(int direction);

    QPointer<QQuickItem> arrowGroup_;
    bool pressOnArrow_ = false;
    bool visualFocus_ = false;
};

}  // namespace zantaro::kit
