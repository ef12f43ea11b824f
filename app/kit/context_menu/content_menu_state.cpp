#include "kit/context_menu/content_menu_state.h"

#include "kit/base/assign_if_changed.h"

namespace zantaro::kit {

ContentMenuState::ContentMenuState(QObject* parent) : ContentMenuState(KitScheduler::mainLoop(), parent) {}

ContentMenuState::ContentMenuState(KitScheduler& scheduler, QObject* parent) : QObject(parent), scheduler_(scheduler) {}

void ContentMenuState::setPosition(QPointF position) {
    if (!kit::assignIfChanged(position_, position)) return;
    emit positionChanged();
    scheduleCommit();
}

void ContentMenuState::setIsPresent(bool isPresent) {
    if (!kit::assignIfChanged(isPresent_, isPresent)) return;
    emit isPresentChanged();
    scheduleCommit();
}

void ContentMenuState::setUserData(const QVariant& userData) {
    if (!kit::assignIfChanged(userData_, userData)) return;
    emit userDataChanged();
    // A new payload is a new menu: its child starts afresh, and closed.
    setIsShowChild(false);
    bumpChildGeneration();
}

void ContentMenuState::setMenu(const QVariantList& menu) {
    setMenuItems(ContentMenuItemModel::listFromVariant(menu));
}

void ContentMenuState::setMenuItems(ContentMenuItemList menu) {
    menu_ = std::move(menu);
    emit menuChanged();
    emit isDrawnChanged();
}

void ContentMenuState::setHostSize(QSizeF size) {
    if (!kit::assignIfChanged(hostSize_, size)) return;
    emit hostSizeChanged();
    emit childPositionChanged();
}

void ContentMenuState::setParentMenu(ContentMenuState* parentMenu) {
    if (parentMenu_ == parentMenu || !parentMenu) return;
    parentMenu_ = parentMenu;
    ContentMenuState* up = parentMenu;
    // A child shows the focused entry's children, carries the parent's
    // payload, asks for the point beside the focused row, and is present
    // while the parent wants its child shown.
    setMenuItems(up->forcusItem() ? up->forcusItem()->child : ContentMenuItemList{});
    setUserData(up->userData());
    setHostSize(up->hostSize());
    setPosition(up->childPosition());
    setIsPresent(up->isShowChild());
    connect(up, &ContentMenuState::hostSizeChanged, this, [this, up] { setHostSize(up->hostSize()); });
    connect(up, &ContentMenuState::childPositionChanged, this, [this, up] { setPosition(up->childPosition()); });
    connect(up, &ContentMenuState::isShowChildChanged, this, [this, up] { setIsPresent(up->isShowChild()); });
    connect(this, &ContentMenuState::isPresentChanged, up, [this, up] { up->setIsShowChild(isPresent_); });
    connect(this, &ContentMenuState::selectedItem, up,
            [up](const QVariant& item, const QVariant&) { up->onChildPicked(item); });
    connect(this, &ContentMenuState::forcus, up, &ContentMenuState::setIsForcusChild);
    emit parentMenuChanged();
}

void ContentMenuState::setIsShowChild(bool isShowChild) {
    if (kit::assignIfChanged(isShowChild_, isShowChild)) emit isShowChildChanged();
}

void ContentMenuState::setIsForcusChild(bool isForcusChild) {
    const bool wasPresent = childPresent();
    if (!kit::assignIfChanged(isForcusChild_, isForcusChild)) return;
    emit isForcusChildChanged();
    if (wasPresent != childPresent()) emit childPresentChanged();
}

bool ContentMenuState::childPresent() const {
    return forcusItem_ && (!forcusItem_->child.isEmpty() || isForcusChild_);
}

QPointF ContentMenuState::childPosition() const {
    return childContentMenuPosition(forcusLocation_, hostSize_.width(), metrics_);
}

void ContentMenuState::appear() {
    appeared_ = true;
    committedPosition_ = position_;
    committedPresent_ = isPresent_;
    setLocation(placement());
    setIsShowAnimation(isPresent_);
}

void ContentMenuState::scheduleCommit() {
    if (commitTicket_) return;
    commitTicket_ = scheduler_.schedule(this, 0, [this] {
        commitTicket_ = 0;
        commitChanges();
    });
}

void ContentMenuState::commitChanges() {
    if (commitTicket_) {
        scheduler_.cancel(commitTicket_);
        commitTicket_ = 0;
    }
    if (!appeared_) return;
    // A move is applied before a change of presence, so a menu opened at a
    // new point waits the longer first delay.
    if (position_ != committedPosition_) {
        committedPosition_ = position_;
        onPositionCommitted();
    }
    if (isPresent_ != committedPresent_) {
        committedPresent_ = isPresent_;
        onPresenceCommitted(isPresent_);
    }
}

void ContentMenuState::onPositionCommitted() {
    setInited(false);
    if (timer_.ticket) scheduler_.cancel(timer_.ticket);
    timer_ = Timer{kFirstDelay, std::nullopt, 0};
    startTimer();
    setIsShowChild(false);
    setLocation(placement());
}

void ContentMenuState::onPresenceCommitted(bool present) {
    setInited(false);
    startTimer();
    timer_.payload = present;
    // A closed menu takes its child along, so opening it again never shows
    // the child of an entry the pointer rested on last time; nor does it keep
    // one hidden, which each new payload would make afresh for nothing.
    if (!present) {
        setIsShowChild(false);
        dropFocusedEntry();
    }
}

void ContentMenuState::dropFocusedEntry() {
    cancelPendingHover();
    if (!forcusItem_) return;
    const bool wasPresent = childPresent();
    forcusItem_.reset();
    emit forcusItemChanged();
    if (wasPresent) emit childPresentChanged();
}

void ContentMenuState::startTimer() {
    if (timer_.ticket) scheduler_.cancel(timer_.ticket);
    timer_.ticket = scheduler_.schedule(this, timer_.seconds, [this] { onTick(); });
}

void ContentMenuState::onTick() {
    const std::optional<bool> payload = timer_.payload;
    if (payload) setIsShowAnimation(*payload);
    timer_ = Timer{kLaterDelay, std::nullopt, 0};
    if (isPresent_ && !inited_) setInited(true);
}

void ContentMenuState::rowHovered(int index, bool entered, QPointF rowOrigin) {
    // Qt may report entering the next row before leaving the last one, so a
    // row's exit only cancels a focus that row itself has pending.
    if (!entered) {
        if (hoverTicket_ && hoverIndex_ == index) cancelPendingHover();
        return;
    }
    cancelPendingHover();
    if (index < 0 || index >= menu_.size()) return;
    emit forcus(true);
    const ContentMenuItemModel item = menu_.at(index);
    hoverIndex_ = index;
    hoverTicket_ = scheduler_.schedule(this, kHoverDelay, [this, item, rowOrigin] {
        hoverTicket_ = 0;
        hoverIndex_ = -1;
        focusEntry(item, rowOrigin);
    });
}

void ContentMenuState::focusEntry(const ContentMenuItemModel& item, QPointF rowOrigin) {
    const bool wasPresent = childPresent();
    const bool sameItem = forcusItem_ && *forcusItem_ == item;
    const bool wasShowingChild = isShowChild_;
    // Every field first, then the news: a child menu built on the news
    // sees the whole new focus at once.
    forcusItem_ = item;
    isShowChild_ = true;
    forcusLocation_ = rowOrigin;
    if (!sameItem) ++childGeneration_;
    emit childPositionChanged();
    if (!wasShowingChild) emit isShowChildChanged();
    emit forcusItemChanged();
    if (!sameItem) emit childGenerationChanged();
    if (wasPresent != childPresent()) emit childPresentChanged();
}

void ContentMenuState::cancelPendingHover() {
    if (!hoverTicket_) return;
    scheduler_.cancel(hoverTicket_);
    hoverTicket_ = 0;
    hoverIndex_ = -1;
}

void ContentMenuState::listHovered(bool hovered) {
    emit forcus(hovered);
}

void ContentMenuState::clickRow(int index, QPointF rowOrigin) {
    if (index < 0 || index >= menu_.size()) return;
    // An entry with children leads on to them: its click opens them at
    // once, as resting on it does, and the menu stays.
    if (!menu_.at(index).child.isEmpty()) {
        cancelPendingHover();
        focusEntry(menu_.at(index), rowOrigin);
        return;
    }
    const QVariant item = menu_.at(index).toVariant();
    QPointer<ContentMenuState> self(this);
    emit selectedItem(item, userData_);
    if (self) setIsPresent(false);
}

void ContentMenuState::cancel() {
    setIsPresent(false);
    commitChanges();
}

void ContentMenuState::onChildPicked(const QVariant& item) {
    QPointer<ContentMenuState> self(this);
    emit selectedItem(item, userData_);
    if (!self) return;
    setIsPresent(false);
    setInited(false);
}

void ContentMenuState::tapAnyWhere() {
    if (!inited_ || !isPresent_) return;
    // Not cancellable: the check itself looks again at whether the menu is
    // still the same ready, presented menu.
    scheduler_.schedule(this, kTapCloseDelay, [this] {
        if (isPresent_ && inited_) setIsPresent(false);
    });
}

QPointF ContentMenuState::placement() const {
    return placeContentMenu(position_, hostSize_, menuHeight(), metrics_);
}

void ContentMenuState::setLocation(QPointF location) {
    if (kit::assignIfChanged(location_, location)) emit locationChanged();
}

void ContentMenuState::setIsShowAnimation(bool shown) {
    if (!kit::assignIfChanged(isShowAnimation_, shown)) return;
    emit isShowAnimationChanged();
    emit isDrawnChanged();
}

void ContentMenuState::setInited(bool inited) {
    if (kit::assignIfChanged(inited_, inited)) emit initedChanged();
}

void ContentMenuState::bumpChildGeneration() {
    ++childGeneration_;
    emit childGenerationChanged();
}

}  // namespace zantaro::kit
