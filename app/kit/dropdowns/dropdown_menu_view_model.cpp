/*
 * Implements the shared dropdown model's setters: each stores its value and emits its signal only
 * when the value changes. Publishing a different menu, or none, also clears the keyboard highlight
 * first.
 */
#include "kit/dropdowns/dropdown_menu_view_model.h"

#include <QQmlEngine>

#include "kit/base/assign_if_changed.h"
#include "kit/base/kit_console.h"

namespace zantaro::kit {

DropdownMenuViewModel& DropdownMenuViewModel::shared() {
    // A function-local static is created once on first call; every caller then gets the same
    // object.
    static auto* instance = new DropdownMenuViewModel(nullptr);  // leaked on purpose: lives until exit
    return *instance;
}

DropdownMenuViewModel* DropdownMenuViewModel::create(QQmlEngine*, QJSEngine*) {
    // Kept under C++ ownership so the QML engine never deletes the shared instance it hands out.
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

void DropdownMenuViewModel::setSelectionElement(std::optional<DropDownElement> element) {
    // The same menu re-published (its anchor resized) keeps its highlight.
    const bool sameMenu = element && selectionElement_ && element->id == selectionElement_->id;
    // Cleared before the new element is stored, so highlightedIdChanged fires ahead of
    // selectionElementChanged.
    if (!sameMenu) setHighlightedId(std::nullopt);
    if (kit::assignIfChanged(selectionElement_, std::move(element))) emit selectionElementChanged();
}

void DropdownMenuViewModel::setSelectedItem(std::optional<DropDownItemModel> item) {
    if (kit::assignIfChanged(selectedItem_, std::move(item))) emit selectedItemChanged();
}

void DropdownMenuViewModel::setSearchText(std::optional<QString> text) {
    if (kit::assignIfChanged(searchText_, std::move(text))) emit searchTextChanged();
}

void DropdownMenuViewModel::setHighlightedId(std::optional<QString> id) {
    if (kit::assignIfChanged(highlightedId_, std::move(id))) emit highlightedIdChanged();
}

void DropdownMenuViewModel::setIsForcus(bool isForcus) {
    KitConsole::debugLine(isForcus ? QStringLiteral("set is Forcus true") : QStringLiteral("set is Forcus false"));
    if (kit::assignIfChanged(isForcus_, isForcus)) emit isForcusChanged();
}

}  // namespace zantaro::kit
