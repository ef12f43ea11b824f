// What a view that opens a dropdown menu does with the shared model: publish
// its menu on a click, follow its own size while its menu is open, say whether
// its menu is the open one, and hand a picked row to its screen once. The
// searchable kind also owns the search text typed over it and the keyboard
// focus of that field. With the keyboard, the arrows open the menu and move
// a highlight through its rows; only Return or Space picks, so no arrow key
// applies a choice by itself. The anchor's QML only measures, forwards
// pointer and key events and binds.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QRectF>
#include <QVariant>

#include "kit/dropdowns/drop_down_item_model.h"

namespace zantaro::kit {

class DropdownMenuViewModel;

class DropDownAnchor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A fresh UUID unless the screen sets one.
    Q_PROPERTY(QString anchorId READ anchorId WRITE setAnchorId NOTIFY anchorIdChanged)
    // Rows as plain objects {id, title, value}; rows without an id get one.
    Q_PROPERTY(QVariantList items READ itemsVariant WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(qreal maxHeight READ maxHeight WRITE setMaxHeight NOTIFY maxHeightChanged)
    Q_PROPERTY(QVariant itemSeleted READ itemSeleted WRITE setItemSeleted NOTIFY itemSeletedChanged)
    Q_PROPERTY(bool searchable READ searchable WRITE setSearchable NOTIFY searchableChanged)
    // True while this anchor's menu is the open one.
    Q_PROPERTY(bool isForcus READ isForcus NOTIFY isForcusChanged)
    Q_PROPERTY(bool isHover READ isHover NOTIFY isHoverChanged)
    Q_PROPERTY(QRectF location READ location NOTIFY locationChanged)
    // Searchable anchors: the typed search text and the field's focus.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool textFocused READ textFocused WRITE setTextFocused NOTIFY textFocusedChanged)

public:
    explicit DropDownAnchor(QObject* parent = nullptr);
    explicit DropDownAnchor(DropdownMenuViewModel& model, QObject* parent = nullptr);
    // An anchor that goes takes its open menu along.
    ~DropDownAnchor() override;

    QString anchorId() const { return anchorId_; }
    void setAnchorId(const QString& id);
    const DropDownItemList& items() const { return items_; }
    QVariantList itemsVariant() const;
    void setItems(const QVariantList& items);
    void setItemList(DropDownItemList items);
    qreal maxHeight() const { return maxHeight_; }
    void setMaxHeight(qreal maxHeight);
    QVariant itemSeleted() const { return itemSeleted_; }
    void setItemSeleted(const QVariant& value);
    bool searchable() const { return searchable_; }
    void setSearchable(bool searchable);
    bool isForcus() const { return isForcus_; }
    bool isHover() const { return isHover_; }
    QRectF location() const { return location_; }
    QString text() const { return text_; }
    void setText(const QString& text);
    bool textFocused() const { return textFocused_; }
    void setTextFocused(bool focused);

    // The element this anchor publishes, from its current fields.
    DropDownElement element() const;

    // The anchor came on screen with this window frame.
    Q_INVOKABLE void appear(const QRectF& frame);
    // The anchor's size changed; an open menu follows it.
    Q_INVOKABLE void resize(const QRectF& frame);
    // Takes the frame without telling anyone: the view measures right before
    // a click, since a layout or a scroll can move it without resizing it.
    Q_INVOKABLE void measure(const QRectF& frame);
    Q_INVOKABLE void hover(bool hovered);
    Q_INVOKABLE void click();
    // Return or Space: picks the highlighted row of the open menu (or, with
    // no highlight, closes it); opens the closed menu on its chosen row.
    Q_INVOKABLE void keyPress();
    // Up (-1) or Down (1): opens the closed menu on its chosen row (the
    // first when none is chosen); moves the open menu's highlight, stopping
    // at either end. Nothing is picked.
    Q_INVOKABLE void keyStep(int direction);
    // Closes this anchor's menu if it is the open one, picking nothing.
    Q_INVOKABLE void close();

signals:
    // The user picked `item` ({id, title, value}) in this anchor's menu.
    void selectedItem(const QVariant& item);

    void anchorIdChanged();
    void itemsChanged();
    void maxHeightChanged();
    void itemSeletedChanged();
    void searchableChanged();
    void isForcusChanged();
    void isHoverChanged();
    void locationChanged();
    void textChanged();
    void textFocusedChanged();

private:
    bool isOpen() const;
    void openFromKeyboard();
    // The rows of this anchor's menu as the list shows them (filtered).
    DropDownItemList shownRows() const;
    // Keeps the highlight on a row that shows: the first one when the
    // search hid the highlighted row.
    void keepHighlightShown();
    void onSelectionChanged();
    void onSelectedItemChanged();
    void setIsForcus(bool isForcus);
    void setLocation(const QRectF& frame);

    DropdownMenuViewModel& model_;
    QString anchorId_;
    DropDownItemList items_;
    qreal maxHeight_ = 160;
    QVariant itemSeleted_;
    bool searchable_ = false;
    bool isForcus_ = false;
    bool isHover_ = false;
    QRectF location_;
    QString text_;
    bool textFocused_ = false;
};

}  // namespace zantaro::kit
