// The main window's state: which screen the right-hand pane shows, the
// popups open over its content, the toast, the texts of the share-code and
// note popups, the local address formats the header offers, and the view
// models of the pane's screens. Its operations are the actions of the
// popups and the header. Main thread only.
//
// Each concern has its own change signal (the selection, the popups, the
// address formats, the toast, the refund message, the popups' texts, the
// sign-in, the update badge), so a change of one re-evaluates only the
// bindings that read it. The popups have one state, `PopupFlags`, and the
// slots the layer draws are computed from it; where a press on a popup, or
// on a control that opens one, leads is decided here by the rules of
// popup_moves.h: the popup layer reports the press and draws what the slots
// then hold. QML writes only what the user edits in place (the pane's choice,
// the popups' texts, the toast's dismissal).
#pragma once

#include "api/api_config_view_model.h"
#include "home/busy_port.h"
#include "home/home_types.h"
#include "home/popup_moves.h"
#include "home/toast_text.h"
#include "kit/base/assign_if_changed.h"
#include "lists/proxy_favorite_view_model.h"
#include "lists/proxy_list_view_model.h"
#include "lists/today_list_view_model.h"
#include "shell/base/proxy_model_metatype.h"

#include "kit/base/kit_scheduler.h"
#include "service/models/proxy_models.h"
#include "shell/state/local_api_service.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace zantaro::home {

using lists::ProxyFavoriteViewModel;
using lists::ProxyListViewModel;
using lists::TodayListViewModel;

class HomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The screen the pane shows (a `HomeMenuItem`), and its row of the
    // screens' table (home_screens.h).
    Q_PROPERTY(int selectedItem READ selectedItem WRITE setSelectedItem NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap selectedScreen READ selectedScreen NOTIFY selectionChanged)
    // Every screen of the table, in the left menu's order.
    Q_PROPERTY(QVariantList screens READ screens CONSTANT)

    // The card (a `HomePopup`) the account, input and update slots show, or
    // `HomePopup.None`.
    Q_PROPERTY(int accountSlot READ accountSlot NOTIFY popupsChanged)
    Q_PROPERTY(int inputSlot READ inputSlot NOTIFY popupsChanged)
    Q_PROPERTY(int updateSlot READ updateSlot NOTIFY popupsChanged)
    // The environment check's card: `AppAvailableState.None` while it is
    // closed, else what it found.
    Q_PROPERTY(int checkAppAvailable READ checkAppAvailable WRITE setCheckAppAvailable NOTIFY popupsChanged)
    // What a failed check's card says: why the range is not open, and what
    // to do about it.
    Q_PROPERTY(QString environmentProblem READ environmentProblem NOTIFY popupsChanged)
    // The start-up's settings could not be read (until the application is
    // ready after all).
    Q_PROPERTY(bool settingsFailureShown READ settingsFailureShown NOTIFY popupsChanged)
    Q_PROPERTY(bool busyPortShown READ busyPortShown NOTIFY popupsChanged)
    Q_PROPERTY(bool anyPopupShown READ isShowAnyPopup NOTIFY popupsChanged)
    Q_PROPERTY(zantaro::home::BusyPortModel* busyPort READ busyPort CONSTANT)

    // The local address formats: dropdown rows {id, title, value}, the chosen
    // one (or null) and, while a format that opens the local API (and the
    // forwarded ports) to the network waits behind its warning, what the
    // warning says will happen: where every listener moves, and that
    // 127.0.0.1 stops answering.
    Q_PROPERTY(QVariantList listIps MEMBER listIps NOTIFY addressChanged)
    Q_PROPERTY(QVariant selectedIp MEMBER selectedIp NOTIFY addressChanged)
    Q_PROPERTY(QString lanWarning READ lanWarning NOTIFY addressChanged)

    // The toast: whether it shows, its message and what the toast says for
    // it, and its kit AppAlertType.
    Q_PROPERTY(bool showError MEMBER showError NOTIFY toastChanged)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage NOTIFY toastChanged)
    Q_PROPERTY(QString toastText READ toastText NOTIFY toastChanged)
    Q_PROPERTY(int errorType MEMBER errorType NOTIFY toastChanged)

    Q_PROPERTY(bool isShowLoadingRefund MEMBER isShowLoadingRefund NOTIFY refundChanged)
    Q_PROPERTY(QString messageRefund MEMBER messageRefund NOTIFY refundChanged)

    // What the share-code and note popups edit.
    Q_PROPERTY(QString shareCodeTxt MEMBER shareCodeTxt NOTIFY popupTextsChanged)
    Q_PROPERTY(QString textNote MEMBER textNote NOTIFY popupTextsChanged)

    // Whether an access token is known, for views that enable themselves by it.
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY signInChanged)
    // A newer version is offered: the header's badge.
    Q_PROPERTY(bool isShowUpdateRight MEMBER isShowUpdateRight NOTIFY updateBadgeChanged)

    Q_PROPERTY(zantaro::lists::ProxyListViewModel* viewModelProxyList READ viewModelProxyList CONSTANT)
    Q_PROPERTY(zantaro::lists::ProxyFavoriteViewModel* viewModelFavorite READ viewModelFavorite CONSTANT)
    Q_PROPERTY(zantaro::lists::TodayListViewModel* viewModelTodayList READ viewModelTodayList CONSTANT)
    Q_PROPERTY(zantaro::api::APIConfigViewModel* viewModelApi READ viewModelApi CONSTANT)

public:
    explicit HomeViewModel(QObject* parent = nullptr);
    // Delayed steps (the API restart, closing popups after success) go
    // through `scheduler`; tests pass a manual clock.
    HomeViewModel(kit::KitScheduler& scheduler, QObject* parent = nullptr);
    ~HomeViewModel() override;

    // The busy-port card's port; -1 for none.
    qint64 portKillSelect = -1;
    QVariant selectedIp;
    QVariantList listIps;
    bool showError = false;
    QString errorMessage;
    int errorType = 0;  // kit AppAlertType: error
    bool isShowLoadingRefund = false;
    QString messageRefund;
    QString shareCodeTxt;
    QString textNote;
    bool isShowUpdateRight = false;
    std::optional<models::ProxyModel> proxySelect;

    // Sets a published member and tells the views that read it through
    // `notify`, its concern's signal.
    template <class T, class U>
    void set(T HomeViewModel::*field, U&& value, void (HomeViewModel::*notify)()) {
        T next(std::forward<U>(value));
        if (kit::assignIfChanged(this->*field, std::move(next))) emit(this->*notify)();
    }

    int selectedItem() const { return selectedItem_; }
    void setSelectedItem(int item);
    QVariantMap selectedScreen() const;
    QVariantList screens() const;

    // A card of the popups' one state. Opening or closing one here skips the
    // rules of a user's press (the application's own notifications, tests,
    // and the update road through its names).
    bool isOpen(Popup card) const { return popupFlags().isOpen(card); }
    void setOpen(Popup card, bool open);
    // The same by a card's name in `HomePopup` ("UpdateOffer"): how the
    // update road, which knows no `HomePopup`, reaches its cards.
    Q_INVOKABLE bool isOpen(const QString& card) const { return isOpen(cardNamed(card)); }
    Q_INVOKABLE void setOpen(const QString& card, bool open) { setOpen(cardNamed(card), open); }
    // The name of a card (a `HomePopup`) in `HomePopup`; empty for none.
    Q_INVOKABLE QString cardName(int card) const { return home::cardName(cardOf(card)); }

    ProxyListViewModel* viewModelProxyList() const { return viewModelProxyList_; }
    ProxyFavoriteViewModel* viewModelFavorite() const { return viewModelFavorite_; }
    TodayListViewModel* viewModelTodayList() const { return viewModelTodayList_; }
    api::APIConfigViewModel* viewModelApi() const { return viewModelApi_; }

    // One dropdown row for a local address: "<address>:Random" offering
    // "<address>:%d".
    static QVariantMap ipFormatItem(const QString& address);

    // Stores the chosen address format and hands it to the core, which moves
    // the forwards, the held ports and a signed-in user's local API to the
    // new address. The format stays as chosen whatever the API's move gives:
    // the API screen hears where the API serves, or why it waits.
    Q_INVOKABLE void saveIpFormat(const QVariant& item);
    // The header's choice of a format: a loopback one is saved at once; one
    // that names an address other programs on the network can reach waits
    // behind a warning (the local API has no password) until the user
    // confirms the warning (`HomePopup.LanFormat`), or drops it.
    Q_INVOKABLE void chooseIpFormat(const QVariant& item);
    // The address the network warning names, as "192.168.1.5".
    QString lanAddress() const;
    QString lanWarning() const;
    // The note and share-code cards' "Save" and "Apply": each closes its
    // card a moment after the service agreed.
    void updateNote();
    void applyShareCode();

    // The user's hand on the popups, each naming its card (a `HomePopup`): a
    // control of the window that asks for a card, the card's close or
    // cancel, its main button, a tap on the ground beside it.
    Q_INVOKABLE void openPopup(int card);
    Q_INVOKABLE void closePopup(int card);
    Q_INVOKABLE void confirmPopup(int card);
    Q_INVOKABLE void tapBesidePopup(int card);
    // Escape, heard by the card in front.
    Q_INVOKABLE void escapePopup();
    // The card in front (a `HomePopup`), or none.
    Q_INVOKABLE int frontPopup() const;
    bool isShowAnyPopup() const;
    Popup accountSlot() const;
    Popup inputSlot() const;
    Popup updateSlot() const;
    int checkAppAvailable() const;
    // Opens the environment card with what the check found; `none` closes it.
    void setCheckAppAvailable(int found);
    QString environmentProblem() const;
    bool settingsFailureShown() const;
    bool busyPortShown() const;

    BusyPortModel* busyPort() const { return busyPort_; }
    // Asks who holds the port, then opens the busy-port confirmation;
    // `requestId` names the forward that waits for the port, if any.
    void offerToFreePort(qint64 port, const QString& requestId = {});
    // "Yes": ends the program that holds the port (only once the lookup has
    // named it); the popup closes and a toast tells the outcome once it is
    // known; the port table is read again, and a freed port goes to the
    // forward that waited for it.
    void confirmKillPort();
    // The core's environment test, once per run, off the interface thread
    // and after the restore of a signed-in start; ports that carry our own
    // forwards count as usable. Only a failure opens the popup.
    Q_INVOKABLE void checkEnvironment();
    // The machine's addresses as formats, the saved one chosen (by equality).
    Q_INVOKABLE void loadIpFormats();

    // Puts a toast on screen ("needShowAlert" arrives here), beside what
    // other subjects say in it (ToastContent); it leaves once the whole of
    // it has been read (toastLifetime) after the latest message came.
    void presentToast(const QString& message, int type, const QString& subject = {});
    QString toastText() const;
    bool isSignedIn() const;
    // Views that bind to `isSignedIn` hear again (sign-in and sign-out).
    void signInMayHaveChanged() { emit signInChanged(); }

    kit::KitScheduler& scheduler() const { return scheduler_; }

signals:
    void selectionChanged();
    void popupsChanged();
    void addressChanged();
    void toastChanged();
    void refundChanged();
    void popupTextsChanged();
    void signInChanged();
    void updateBadgeChanged();

private:
    // The application's notifications the window answers, each by opening a
    // popup, showing a toast or marking an update (home_view_model_events.cpp).
    void answerNotifications();
    // A refund's message, closed a few seconds after the newest one came.
    void showRefundMessage(const QVariantMap& info);

    // The model's own cards with the application-wide state of a failed
    // start-up and of the loading overlay.
    PopupFlags popupFlags() const;
    // Moves the popups to `next`: what opens before what closes, so no step
    // in between shows the window bare.
    void applyPopupFlags(const PopupFlags& next);
    void onPopupEvent(PopupAction action, int card);
    void carryOut(PopupEffect effect);
    // "Exit" after a settings failure: the application quits as closing the
    // window does; the data file keeps every forward for the next start.
    void exitAfterSettingsFailure();
    // The network warning's answer for the format that waits behind it.
    void saveLanFormat();
    void dropLanFormat();

    // The offered row for `format`, or null.
    QVariant itemWithFormat(const QString& format) const;
    void runEnvironmentCheck();
    void onPortEnded(bool freed, const QString& message, qint64 port, const QString& requestId, bool programGone);

    kit::KitScheduler& scheduler_;
    int selectedItem_ = HomeMenuItem::proxyList;
    // The cards this model holds; the settings failure and the loading
    // overlay are the application's (GlobalAppStates).
    PopupFlags popups_;
    ProxyListViewModel* viewModelProxyList_;
    ProxyFavoriteViewModel* viewModelFavorite_;
    TodayListViewModel* viewModelTodayList_;
    api::APIConfigViewModel* viewModelApi_;
    BusyPortModel* busyPort_;
    bool environmentChecked_ = false;
    // The core's refusal of the range, as the last failed check found it.
    QString rangeRefusal_;
    // The format the LAN warning waits to save.
    QVariant pendingLanFormat_;

    ToastContent toast_;
    kit::KitScheduler::Ticket toastHide_ = 0;
    kit::KitScheduler::Ticket refundClose_ = 0;
};

}  // namespace zantaro::home
