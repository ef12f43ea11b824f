// The state machine behind one context menu (and, attached to a parent, one
// child menu). The host sets `isPresent`, `position` (window coordinates of
// the click), `userData` (its payload, e.g. the clicked row) and `menu`; the
// menu is drawn one delay later, becomes ready to be closed by a press
// elsewhere at that tick, highlights the entry the pointer rests on for
// 0.05 s and opens its child beside it, and reports a picked entry with the
// host's payload before it closes itself.
//
// Changes to `isPresent` and `position` are applied together on the next
// turn of the event loop, so a host that closes and reopens the menu in one
// handler (a right click on another row) only moves it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QVariant>

#include <optional>

#include "kit/base/kit_scheduler.h"
#include "kit/context_menu/content_menu_geometry.h"
#include "kit/context_menu/content_menu_item_model.h"

namespace zantaro::kit {

class ContentMenuState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs.
    Q_PROPERTY(QPointF position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(bool isPresent READ isPresent WRITE setIsPresent NOTIFY isPresentChanged)
    Q_PROPERTY(QVariant userData READ userData WRITE setUserData NOTIFY userDataChanged)
    Q_PROPERTY(QVariantList menu READ menuVariant WRITE setMenu NOTIFY menuChanged)
    // The area the menu stays inside: the window's content.
    Q_PROPERTY(QSizeF hostSize READ hostSize WRITE setHostSize NOTIFY hostSizeChanged)
    // Set on a child menu only.
    Q_PROPERTY(zantaro::kit::ContentMenuState* parentMenu READ parentMenu WRITE setParentMenu NOTIFY parentMenuChanged)
    // Outputs.
    Q_PROPERTY(QPointF location READ location NOTIFY locationChanged)
    Q_PROPERTY(bool isShowAnimation READ isShowAnimation NOTIFY isShowAnimationChanged)
    Q_PROPERTY(bool isDrawn READ isDrawn NOTIFY isDrawnChanged)
    Q_PROPERTY(bool inited READ inited NOTIFY initedChanged)
    Q_PROPERTY(bool isShowChild READ isShowChild NOTIFY isShowChildChanged)
    Q_PROPERTY(bool isForcusChild READ isForcusChild NOTIFY isForcusChildChanged)
    Q_PROPERTY(QString forcusItemId READ forcusItemId NOTIFY forcusItemChanged)
    Q_PROPERTY(bool childPresent READ childPresent NOTIFY childPresentChanged)
    // Changes whenever the child menu must start afresh (a new focused entry
    // or a new payload).
    Q_PROPERTY(int childGeneration READ childGeneration NOTIFY childGenerationChanged)
    Q_PROPERTY(qreal menuHeight READ menuHeight NOTIFY menuChanged)
    Q_PROPERTY(bool showsScrollIndicator READ showsScrollIndicator NOTIFY menuChanged)
    Q_PROPERTY(qreal maxWidth READ maxWidth CONSTANT)
    Q_PROPERTY(qreal cellHeight READ cellHeight CONSTANT)

public:
    static constexpr double kFirstDelay = 0.2;
    static constexpr double kLaterDelay = 0.1;
    static constexpr double kHoverDelay = 0.05;
    static constexpr double kTapCloseDelay = 0.1;

    explicit ContentMenuState(QObject* parent = nullptr);
    explicit ContentMenuState(KitScheduler& scheduler, QObject* parent = nullptr);

    QPointF position() const { return position_; }
    void setPosition(QPointF position);
    bool isPresent() const { return isPresent_; }
    void setIsPresent(bool isPresent);
    QVariant userData() const { return userData_; }
    void setUserData(const QVariant& userData);
    const ContentMenuItemList& menu() const { return menu_; }
    QVariantList menuVariant() const { return ContentMenuItemModel::listToVariant(menu_); }
    void setMenu(const QVariantList& menu);
    void setMenuItems(ContentMenuItemList menu);
    QSizeF hostSize() const { return hostSize_; }
    void setHostSize(QSizeF size);
    ContentMenuState* parentMenu() const { return parentMenu_; }
    void setParentMenu(ContentMenuState* parentMenu);

    QPointF location() const { return location_; }
    bool isShowAnimation() const { return isShowAnimation_; }
    bool isDrawn() const { return isShowAnimation_ && !menu_.isEmpty(); }
    bool inited() const { return inited_; }
    bool isShowChild() const { return isShowChild_; }
    void setIsShowChild(bool isShowChild);
    bool isForcusChild() const { return isForcusChild_; }
    void setIsForcusChild(bool isForcusChild);
    const std::optional<ContentMenuItemModel>& forcusItem() const { return forcusItem_; }
    QString forcusItemId() const { return forcusItem_ ? forcusItem_->id : QString(); }
    QPointF forcusLocation() const { return forcusLocation_; }
    bool childPresent() const;
    int childGeneration() const { return childGeneration_; }
    // The point the child menu asks for.
    QPointF childPosition() const;
    qreal menuHeight() const { return contentMenuHeight(int(menu_.size()), metrics_); }
    bool showsScrollIndicator() const { return contentMenuShowsScrollIndicator(int(menu_.size())); }
    qreal maxWidth() const { return metrics_.maxWidth; }
    qreal cellHeight() const { return metrics_.cellHeight; }
    bool hoverPending() const { return hoverTicket_ != 0; }

    // The menu's view came on screen: it takes its place and is drawn at once
    // if the host already wants it.
    Q_INVOKABLE void appear();
    // Applies pending changes of `position` and `isPresent` now (normally
    // done on the next turn of the event loop).
    Q_INVOKABLE void commitChanges();
    // The pointer entered or left row `index`, whose top-left corner is at
    // `rowOrigin` in window coordinates.
    Q_INVOKABLE void rowHovered(int index, bool entered, QPointF rowOrigin);
    // The pointer entered or left the menu's list.
    Q_INVOKABLE void listHovered(bool hovered);
    // A click on row `index` (top-left corner at `rowOrigin`): an entry with
    // children opens them, any other is picked.
    Q_INVOKABLE void clickRow(int index, QPointF rowOrigin = {});
    // Escape: the menu and its child close, nothing is picked.
    Q_INVOKABLE void cancel();
    // A mouse-down anywhere in the window.
    Q_INVOKABLE void tapAnyWhere();

signals:
    // The user chose `item` ({id, title, data, child}) in this menu or one of
    // its children; `userData` is the host's payload.
    void selectedItem(const QVariant& item, const QVariant& userData);
    // The pointer entered (true) or left (false) the list; true again on
    // entering a row.
    void forcus(bool value);

    void positionChanged();
    void isPresentChanged();
    void userDataChanged();
    void menuChanged();
    void hostSizeChanged();
    void parentMenuChanged();
    void locationChanged();
    void isShowAnimationChanged();
    void isDrawnChanged();
    void initedChanged();
    void isShowChildChanged();
    void isForcusChildChanged();
    void forcusItemChanged();
    void childPresentChanged();
    void childGenerationChanged();
    void childPositionChanged();

private:
    struct Timer {
        double seconds = kFirstDelay;
        std::optional<bool> payload;
        KitScheduler::Ticket ticket = 0;
    };

    void scheduleCommit();
    void onPositionCommitted();
    void onPresenceCommitted(bool present);
    void startTimer();
    void onTick();
    void onChildPicked(const QVariant& item);
    // The entry becomes the focused one and its children show beside it.
    void focusEntry(const ContentMenuItemModel& item, QPointF rowOrigin);
    void cancelPendingHover();
    // No entry is focused any more, and no child menu exists.
    void dropFocusedEntry();
    QPointF placement() const;
    void setLocation(QPointF location);
    void setIsShowAnimation(bool shown);
    void setInited(bool inited);
    void bumpChildGeneration();

    KitScheduler& scheduler_;
    ContentMenuMetrics metrics_;
    QPointF position_;
    bool isPresent_ = false;
    QVariant userData_;
    ContentMenuItemList menu_;
    QSizeF hostSize_;
    QPointer<ContentMenuState> parentMenu_;

    bool appeared_ = false;
    QPointF committedPosition_;
    bool committedPresent_ = false;
    KitScheduler::Ticket commitTicket_ = 0;

    QPointF location_;
    bool isShowAnimation_ = false;
    bool inited_ = false;
    bool isShowChild_ = false;
    bool isForcusChild_ = false;
    std::optional<ContentMenuItemModel> forcusItem_;
    QPointF forcusLocation_;
    KitScheduler::Ticket hoverTicket_ = 0;
    int hoverIndex_ = -1;
    Timer timer_;
    int childGeneration_ = 0;
};

}  // namespace zantaro::kit
