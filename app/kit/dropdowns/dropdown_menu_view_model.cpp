#include "dropdown_menu_view_model.h"

#include <QQmlEngine>

#include "kit_console.h"

namespace zantaro::kit {

DropdownMenuViewModel& DropdownMenuViewModel::shared() {
    static auto* instance = new DropdownMenuViewModel(nullptr);  // leaked on purpose: lives until exit
    return *instance;
}

DropdownMenuViewModel* DropdownMenuViewModel::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

void DropdownMenuViewModel::setSelectionElement(std::optional<DropDownElement> element) {
    const bool changed = element != selectionElement_;
    selectionElement_ = std::move(element);
    if (changed) emit selectionElementChanged();
}

void DropdownMenuViewModel::setSelectedItem(std::optional<DropDownItemModel> item) {
    if (item == selectedItem_) return;
    selectedItem_ = std::move(item);
    emit selectedItemChanged();
}

void DropdownMenuViewModel::setSearchText(std::optional<QString> text) {
    if (text == searchText_) return;
    searchText_ = std::move(text);
    emit searchTextChanged();
}

void DropdownMenuViewModel::setIsForcus(bool isForcus) {
    KitConsole::printLine(isForcus ? QStringLiteral("set is Forcus true") : QStringLiteral("set is Forcus false"));
    if (isForcus_ == isForcus) return;
    isForcus_ = isForcus;
    emit isForcusChanged();
}

}  // namespace zantaro::kit
