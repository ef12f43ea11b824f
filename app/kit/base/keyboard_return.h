// Gives the keyboard back to where it came from once the popups that took
// it close. Put one in the layer that draws them, with `open` bound to
// whether any of them shows:
//     KeyboardReturn { open: model.anyPopupShown }
// Opened from the keyboard, the first popup notes the last controls outside
// the layer that held it (a popup's own first control may take it at once);
// once the last one closes, the latest of them that still shows takes it
// again, after the content behind the popups takes input again: the row
// whose menu's entry opened the popup, where the menu went with the pick.
// A popup that follows another keeps the first one's place; one opened by
// a click gives nothing back, and neither does one after which another
// control already holds the keyboard.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>

namespace zantaro::kit {

class KeyboardReturn : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)

public:
    explicit KeyboardReturn(QQuickItem* parent = nullptr);

    bool open() const { return open_; }
    void setOpen(bool open);

signals:
    void openChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    // Whether `item` lies in the layer (this item's parent) that draws the
    // popups.
    bool inLayer(const QQuickItem* item) const;
    // Follows which item of `window` holds the keyboard.
    void watch(QQuickWindow* window);
    void noteKeyboardItem();
    void giveBack();

    using Holders = QList<QPointer<QQuickItem>>;

    QMetaObject::Connection focusWatch_;
    // The last controls outside the layer that held the keyboard, the
    // latest last.
    Holders holders_;
    // Where the keyboard goes back to as the popups close: the latest of
    // these that still shows.
    Holders cameFrom_;
    bool open_ = false;
};

}  // namespace zantaro::kit
