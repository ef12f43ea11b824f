/*
 * Carries one anchor's side of the shared dropdown model. It publishes its element to open or
 * resize its menu and clears the selection to close it. It turns the model's selection and pick
 * signals back into its own focus, text focus and selectedItem signal. Open state is never stored
 * here: it is read from the model by comparing the published id with anchorId_, so most actions
 * check isOpen() first. Keyboard handling filters items_ by the model's search text, so highlight
 * ids match the rows the overlay lists.
 */
#include "kit/dropdowns/dropdown_anchor.h"

#include <QUuid>

#include <algorithm>

#include "kit/base/assign_if_changed.h"
#include "kit/dropdowns/dropdown_menu_view_model.h"

namespace zantaro::kit {

// Binds to the application's shared model; the second constructor lets a test pass its own.
DropDownAnchor::DropDownAnchor(QObject* parent) : DropDownAnchor(DropdownMenuViewModel::shared(), parent) {}

// The UUID default gives each anchor a distinct id even when the screen sets none, which isOpen
// relies on.
DropDownAnchor::DropDownAnchor(DropdownMenuViewModel& model, QObject* parent)
    : QObject(parent), model_(model), anchorId_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    // Every anchor hears the changes of every menu, so each handler checks isOpen before acting.
    connect(&model_, &DropdownMenuViewModel::selectionElementChanged, this, &DropDownAnchor::onSelectionChanged);
    connect(&model_, &DropdownMenuViewModel::selectedItemChanged, this, &DropDownAnchor::onSelectedItemChanged);
}

DropDownAnchor::~DropDownAnchor() {
    // Clears the model's selection only if this anchor's menu is the one open, so destroying a
    // closed anchor leaves another's menu alone.
    close();
}

void DropDownAnchor::setAnchorId(const QString& id) {
    // An empty id is ignored, so the anchor keeps a non-empty id to match against the model.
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
    // Emits even for an equal list; an already open menu keeps its old element until resize or a
    // reopen publishes element() again.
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
    if (!isOpen()) return;
    model_.setSearchText(text_);
    keepHighlightShown();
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
    // Focuses the search field only when the anchor appears with its menu already open; otherwise
    // text focus is cleared.
    if (searchable_) setTextFocused(isOpen());
}

void DropDownAnchor::resize(const QRectF& frame) {
    setLocation(frame);
    // Re-publishing under the same id keeps the highlight; a closed anchor only records the frame.
    if (isOpen()) model_.setSelectionElement(element());
}

void DropDownAnchor::measure(const QRectF& frame) {
    setLocation(frame);
}

void DropDownAnchor::hover(bool hovered) {
    // Only the open anchor reports its hover to the model, where it keeps a press elsewhere from
    // closing the menu.
    if (isOpen()) model_.setIsForcus(hovered);
    if (kit::assignIfChanged(isHover_, hovered)) emit isHoverChanged();
}

void DropDownAnchor::click() {
    // Set before the selection changes, so a close request pending in the overlay finds the model
    // focused and does not close.
    model_.setIsForcus(true);
    if (!isOpen()) {
        // The model holds one selection, so publishing here replaces any other anchor's open menu.
        model_.setSelectionElement(element());
        return;
    }
    if (!searchable_) {
        // A plain anchor toggles: a click on its open menu closes it.
        model_.setSelectionElement(std::nullopt);
        return;
    }
    // A click on the open searchable field keeps its menu open and puts the
    // caret back in the field.
    model_.setIsForcus(isHover_);
    // isForcus_ already follows isOpen, so this normally changes nothing and the typed search
    // survives.
    setIsForcus(true);
    setTextFocused(true);
}

void DropDownAnchor::keyPress() {
    if (!isOpen()) return openFromKeyboard();
    const std::optional<QString>& highlighted = model_.highlightedId();
    // Only a highlight on a row that still shows after filtering is picked; a highlight hidden by
    // the search counts as none.
    for (const DropDownItemModel& row : shownRows()) {
        if (highlighted && row.id == *highlighted) return model_.setSelectedItem(row);
    }
    // With no such row, Return closes the menu without picking.
    close();
}

void DropDownAnchor::keyStep(int direction) {
    if (!isOpen()) return openFromKeyboard();
    const DropDownItemList rows = shownRows();
    if (rows.isEmpty() || direction == 0) return;
    // at ends as the index of the highlighted row, or -1 when the highlight is unset or hidden.
    qsizetype at = -1;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (model_.highlightedId() == rows[index].id) at = index;
    }
    // With no highlight, Down starts at the first row and Up at the last; otherwise the step is
    // clamped, e.g. Down on the last of 3 rows gives clamp(3, 0, 2) = 2 and stays.
    const qsizetype next = at < 0 ? (direction > 0 ? 0 : rows.size() - 1)
                                  : std::clamp<qsizetype>(at + (direction > 0 ? 1 : -1), 0, rows.size() - 1);
    model_.setHighlightedId(rows[next].id);
}

void DropDownAnchor::close() {
    if (isOpen()) model_.setSelectionElement(std::nullopt);
}

void DropDownAnchor::openFromKeyboard() {
    // Unlike a click, a key says nothing of the pointer: a press elsewhere
    // closes the menu unless the pointer rests on the anchor.
    model_.setIsForcus(isHover_);
    // Published before the highlight because setSelectionElement clears the highlight when the
    // menu changes; the reverse order would lose it.
    model_.setSelectionElement(element());
    std::optional<QString> start;
    // Scans the unfiltered items_; when several rows match, the last one wins.
    for (const DropDownItemModel& row : items_) {
        if (isDropDownRowSelected(row, itemSeleted_)) start = row.id;
    }
    // With no chosen row the first row is highlighted; with no rows at all, none.
    if (!start && !items_.isEmpty()) start = items_.first().id;
    model_.setHighlightedId(start);
}

DropDownItemList DropDownAnchor::shownRows() const {
    // Uses the same filter call on the same items and search text as the overlay's rows, so ids
    // and order agree with the visible list.
    return filterDropDownItems(items_, model_.searchText());
}

void DropDownAnchor::keepHighlightShown() {
    const DropDownItemList rows = shownRows();
    const std::optional<QString>& highlighted = model_.highlightedId();
    const bool shows = highlighted && std::any_of(rows.begin(), rows.end(),
                                                  [&](const DropDownItemModel& row) { return row.id == *highlighted; });
    if (shows) return;
    // Typing then Return picks the first row that matches.
    const bool searching = model_.searchText() && !model_.searchText()->isEmpty();
    model_.setHighlightedId(searching && !rows.isEmpty() ? std::optional(rows.first().id) : std::nullopt);
}

void DropDownAnchor::onSelectionChanged() {
    // The anchor is focused exactly while its own menu is open, and a searchable one gives its
    // field focus the same way.
    setIsForcus(isOpen());
    if (searchable_) setTextFocused(isForcus_);
}

void DropDownAnchor::onSelectedItemChanged() {
    const std::optional<DropDownItemModel>& picked = model_.selectedItem();
    // Ignores a cleared pick and a pick made in another anchor's menu.
    if (!picked || !isOpen()) return;
    // Copied because the screen's handler or the resets below may replace the model's item.
    const DropDownItemModel item = *picked;
    // The screen may drop this anchor from its handler: only the model is
    // touched afterwards.
    DropdownMenuViewModel& model = model_;
    emit selectedItem(item.toVariant());
    // Close first, then clear the pick, so a later pick of the same row is a change and emits
    // again.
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
