#include "kit/dropdowns/dropdown_overlay_state.h"

#include "kit/base/assign_if_changed.h"
#include "kit/dropdowns/dropdown_menu_view_model.h"

namespace zantaro::kit {

DropdownOverlayState::DropdownOverlayState(QObject* parent)
    : DropdownOverlayState(DropdownMenuViewModel::shared(), KitScheduler::mainLoop(), parent) {}

DropdownOverlayState::DropdownOverlayState(DropdownMenuViewModel& model, KitScheduler& scheduler, QObject* parent)
    : QObject(parent), model_(model), scheduler_(scheduler) {
    connect(&model_, &DropdownMenuViewModel::selectionElementChanged, this, &DropdownOverlayState::onSelectionChanged);
    connect(&model_, &DropdownMenuViewModel::searchTextChanged, this, &DropdownOverlayState::refreshRows);
    connect(&model_, &DropdownMenuViewModel::highlightedIdChanged, this, &DropdownOverlayState::refreshHighlight);
}

QRectF DropdownOverlayState::columnFrame() const {
    if (!current_) return {};
    const QRectF& anchor = current_->selectedFrame;
    return {anchor.center().x() - anchor.width() / 2, anchor.bottom() + 1, anchor.width(), current_->maxHeight};
}

void DropdownOverlayState::setHover(bool hover) {
    if (hover) model_.setIsForcus(false);
    if (kit::assignIfChanged(isHover_, hover)) emit isHoverChanged();
}

void DropdownOverlayState::onSelectionChanged() {
    model_.setSearchText(std::nullopt);
    const std::optional<DropDownElement>& next = model_.selectionElement();
    if (current_) {
        if (!next) return armStep(Payload::Nothing);
        if (current_->id != next->id) return armStep(Payload::Element, next);
        // The anchor on screen moved: the list follows at once. An open,
        // switch or close still pending would otherwise fire with a menu the
        // selection no longer names, so it is re-armed with this one.
        setCurrent(next);
        if (stepPending() && payload_ != Payload::CloseRequest) armStep(Payload::Element, next);
        return;
    }
    if (next) return armStep(Payload::Element, next);
    // Nothing on screen and nothing selected: an open still pending would
    // show a menu nobody asked for, so it is dropped.
    setCurrent(std::nullopt);
    if (stepPending() && payload_ != Payload::CloseRequest) {
        scheduler_.cancel(ticket_);
        ticket_ = 0;
        payload_ = Payload::Nothing;
        payloadElement_.reset();
    }
}

void DropdownOverlayState::replaceStep(double seconds, Payload payload, std::optional<DropDownElement> element) {
    if (ticket_) scheduler_.cancel(ticket_);
    payload_ = payload;
    payloadElement_ = std::move(element);
    ticket_ = scheduler_.schedule(this, seconds, [this] { onStep(); });
}

void DropdownOverlayState::armStep(Payload payload, std::optional<DropDownElement> element) {
    replaceStep(kStepDelay, payload, std::move(element));
    setInited(false);
    setListShown(false);
}

void DropdownOverlayState::onStep() {
    ticket_ = 0;
    if (payload_ == Payload::CloseRequest) {
        if (!isHover_ && !model_.isForcus()) model_.setSelectionElement(std::nullopt);
        return;
    }
    std::optional<DropDownElement> shown = payload_ == Payload::Element ? std::move(payloadElement_) : std::nullopt;
    payload_ = Payload::Nothing;
    payloadElement_.reset();
    setCurrent(std::move(shown));
    if (model_.selectionElement()) setInited(true);
    // A removed column stays hidden for the next one.
    setListShown(current_.has_value());
}

void DropdownOverlayState::tapAnyWhere() {
    if (!model_.selectionElement() || !inited_ || isHover_ || model_.isForcus()) return;
    // An open or a switch is on its way: the press that asked for it is not
    // a press elsewhere.
    if (payload_ == Payload::Element) return;
    replaceStep(kCloseRequestDelay, Payload::CloseRequest);
}

void DropdownOverlayState::pick(int row) {
    if (row < 0 || row >= rows_.count()) return;
    model_.setSelectedItem(rows_.rows().at(row));
}

void DropdownOverlayState::setCurrent(std::optional<DropDownElement> element) {
    current_ = std::move(element);
    refreshRows();
    emit currentChanged();
    if (!current_) setListShown(false);
}

void DropdownOverlayState::refreshRows() {
    if (!current_) {
        if (rows_.count() > 0) rows_.setRows({}, {});
    } else {
        rows_.setRows(filterDropDownItems(current_->items, model_.searchText()), current_->itemSeleted);
    }
    emit highlightedRowChanged();
}

void DropdownOverlayState::refreshHighlight() {
    rows_.setHighlightedId(model_.highlightedId());
    emit highlightedRowChanged();
}

void DropdownOverlayState::setListShown(bool shown) {
    if (kit::assignIfChanged(listShown_, shown)) emit listShownChanged();
}

void DropdownOverlayState::setInited(bool inited) {
    if (kit::assignIfChanged(inited_, inited)) emit initedChanged();
}

}  // namespace zantaro::kit
