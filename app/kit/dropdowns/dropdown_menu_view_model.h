// The one shared model of every dropdown menu in the application. Anchors
// publish the menu that should be open (`selectionElement`); the window's
// overlay draws it; the list reports the clicked row (`selectedItem`), which
// the owning anchor hands to its screen. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <optional>

#include "kit/dropdowns/drop_down_item_model.h"

class QJSEngine;
class QQmlEngine;

namespace zantaro::kit {

class DropdownMenuViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The open menu as QML needs it: whether one is open and whose it is.
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionElementChanged)
    Q_PROPERTY(bool isForcus READ isForcus WRITE setIsForcus NOTIFY isForcusChanged)

public:
    // Tests make their own; the application and QML use shared(). Not
    // default-constructible, so that QML takes create() and not a new one.
    explicit DropdownMenuViewModel(QObject* parent) : QObject(parent) {}

    static DropdownMenuViewModel& shared();
    // The QML singleton: the shared instance.
    static DropdownMenuViewModel* create(QQmlEngine*, QJSEngine*);

    const std::optional<DropDownElement>& selectionElement() const { return selectionElement_; }
    // Stores the element; `selectionElementChanged` follows only when it is
    // another menu by the element equality.
    void setSelectionElement(std::optional<DropDownElement> element);
    bool hasSelection() const { return selectionElement_.has_value(); }
    QString selectionId() const { return selectionElement_ ? selectionElement_->id : QString(); }
    bool isOpen(const QString& anchorId) const { return selectionElement_ && selectionElement_->id == anchorId; }

    const std::optional<DropDownItemModel>& selectedItem() const { return selectedItem_; }
    void setSelectedItem(std::optional<DropDownItemModel> item);

    const std::optional<QString>& searchText() const { return searchText_; }
    void setSearchText(std::optional<QString> text);

    // The id of the row the keyboard's arrows stand on in the open menu;
    // nothing is applied until it is picked. Another menu, or none, starts
    // with no highlight.
    const std::optional<QString>& highlightedId() const { return highlightedId_; }
    void setHighlightedId(std::optional<QString> id);

    // Closes whichever menu is open, picking nothing (Escape).
    Q_INVOKABLE void closeMenu() { setSelectionElement(std::nullopt); }

    bool isForcus() const { return isForcus_; }
    // Every assignment, also one that changes nothing, prints
    // "set is Forcus true" or "set is Forcus false".
    void setIsForcus(bool isForcus);

signals:
    void selectionElementChanged();
    void selectedItemChanged();
    void searchTextChanged();
    void highlightedIdChanged();
    void isForcusChanged();

private:
    std::optional<DropDownElement> selectionElement_;
    std::optional<DropDownItemModel> selectedItem_;
    std::optional<QString> searchText_;
    std::optional<QString> highlightedId_;
    bool isForcus_ = false;
};

}  // namespace zantaro::kit
