#include "kit/dropdowns/dropdown_anchor.h"

#include <QUuid>

#include "kit/base/assign_if_changed.h"
#include "kit/dropdowns/dropdown_menu_view_model.h"

namespace zantaro::kit {

DropDownAnchor::DropDownAnchor(QObject* parent) : DropDownAnchor(DropdownMenuViewModel::shared(), parent) {}

DropDownAnchor::DropDownAnchor(DropdownMenuViewModel& model, QObject* parent)
    : QObject(parent), model_(model), anchorId_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    connect(&model_, &DropdownMenuViewModel::selectionElementChanged, this, &DropDownAnchor::onSelectionChanged);
    connect(&model_, &DropdownMenuViewModel::selectedItemChanged, this, &DropDownAnchor::onSelectedItemChanged);
}

void DropDownAnchor::setAnchorId(const QString& id) {
    if (id.isEmpty()) return;
    if (kit::assignIfChanged(anchorId_, id)) emit anchorIdChanged();
}

QVariantList DropDownAnchor::itemsVariant() const {
    QVariantList list;
    list.reserve(items_.size());
    for (const DropDownItemModel& item : items_) list.append(item.toVariant());
    return list;
}

void DropDownAnchor::setItems(const QVariantList& items) {
    setItemList(DropDownItemModel::listFromVariant(items));
}

void DropDownAnchor::setItemList(DropDownItemList items) {
    items_ = std::move(items);
    emit itemsChanged();
}

void DropDownAnchor::setMaxHeight(qreal maxHeight) {
    if (kit::assignIfChanged(maxHeight_, maxHeight)) emit maxHeightChanged();
}

void DropDownAnchor::setItemSeleted(const QVariant& value) {
    if (kit::assignIfChanged(itemSeleted_, value)) emit itemSeletedChanged();
}

void DropDownAnchor::setSearchable(bool searchable) {
    if (kit::assignIfChanged(searchable_, searchable)) emit searchableChanged();
}

void DropDownAnchor::setText(const QString& text) {
    if (!kit::assignIfChanged(text_, text)) return;
    emit textChanged();
    // Only the field of the open menu filters it.
    if (isOpen()) model_.setSearchText(text_);
}

void DropDownAnchor::setTextFocused(bool focused) {
    if (kit::assignIfChanged(textFocused_, focused)) emit textFocusedChanged();
}

DropDownElement DropDownAnchor::element() const {
    return {anchorId_, location_, items_, maxHeight_, itemSeleted_};
}

bool DropDownAnchor::isOpen() const {
    return model_.isOpen(anchorId_);
}

void DropDownAnchor::appear(const QRectF& frame) {
    setLocation(frame);
    if (searchable_) setTextFocused(isOpen());
}

void DropDownAnchor::resize(const QRectF& frame) {
    setLocation(frame);
    if (isOpen()) model_.setSelectionElement(element());
}

void DropDownAnchor::measure(const QRectF& frame) {
    setLocation(frame);
}

void DropDownAnchor::hover(bool hovered) {
    if (isOpen()) model_.setIsForcus(hovered);
    if (kit::assignIfChanged(isHover_, hovered)) emit isHoverChanged();
}

void DropDownAnchor::click() {
    model_.setIsForcus(true);
    if (!isOpen()) {
        model_.setSelectionElement(element());
        return;
    }
    if (!searchable_) {
        model_.setSelectionElement(std::nullopt);
        return;
    }
    // A click on the open searchable field keeps its menu open and puts the
    // caret back in the field.
    model_.setIsForcus(isHover_);
    setIsForcus(true);
    setTextFocused(true);
}

void DropDownAnchor::onSelectionChanged() {
    setIsForcus(isOpen());
    if (searchable_) setTextFocused(isForcus_);
}

void DropDownAnchor::onSelectedItemChanged() {
    const std::optional<DropDownItemModel>& picked = model_.selectedItem();
    if (!picked || !isOpen()) return;
    const DropDownItemModel item = *picked;
    // The screen may drop this anchor from its handler: only the model is
    // touched afterwards.
    DropdownMenuViewModel& model = model_;
    emit selectedItem(item.toVariant());
    model.setSelectionElement(std::nullopt);
    model.setSelectedItem(std::nullopt);
}

void DropDownAnchor::setIsForcus(bool isForcus) {
    if (!kit::assignIfChanged(isForcus_, isForcus)) return;
    // A field opened again starts with an empty search, as its list does.
    if (searchable_) setText(QString());
    emit isForcusChanged();
}

void DropDownAnchor::setLocation(const QRectF& frame) {
    if (kit::assignIfChanged(location_, frame)) emit locationChanged();
}

}  // namespace zantaro::kit
