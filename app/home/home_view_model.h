// The main window's state: which screen the right-hand pane shows, one flag
// per popup the window can open over its content, the toast, the texts of
// the share-code and note popups, the local address formats the header
// offers, and the view models of the four pane screens. Its operations are
// the actions of the popups and the header. Main thread only.
//
// Every published value is a plain member behind a property; C++ writes it
// through set() so that views hear of it. QML writes only what the user
// edits in place (the pane's choice, the popups' texts, the toast's
// dismissal). Where a press on a popup, or on a control that opens one,
// leads is decided here by the rules of popup_moves.h: the popup layer
// reports the press and draws what the slots then hold.
#pragma once

#include "api/api_config_view_model.h"
#include "home/busy_port.h"
#include "home/home_types.h"
#include "home/popup_moves.h"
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

#include <optional>

namespace zantaro::home {

using lists::ProxyFavoriteViewModel;
using lists::ProxyListViewModel;
using lists::TodayListViewModel;

class HomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int selectedItem MEMBER selectedItem NOTIFY changed)
    Q_PROPERTY(bool isShowLogin MEMBER isShowLogin NOTIFY changed)
    Q_PROPERTY(bool isShowForward MEMBER isShowForward NOTIFY changed)
    Q_PROPERTY(bool isShowPopupLogout MEMBER isShowPopupLogout NOTIFY changed)
    Q_PROPERTY(bool isShowRequireLogin MEMBER isShowRequireLogin NOTIFY changed)
    Q_PROPERTY(bool isShowHistoryApi MEMBER isShowHistoryApi NOTIFY changed)
    Q_PROPERTY(bool isShowUpdate MEMBER isShowUpdate NOTIFY changed)
    Q_PROPERTY(bool showPopupShareCode MEMBER showPopupShareCode NOTIFY changed)
    Q_PROPERTY(bool isShowUpdateRight MEMBER isShowUpdateRight NOTIFY changed)
    Q_PROPERTY(bool isShowForceUpdate MEMBER isShowForceUpdate NOTIFY changed)
    Q_PROPERTY(bool isShowUpdateDone MEMBER isShowUpdateDone NOTIFY changed)
    Q_PROPERTY(bool isShowUpdateProcess MEMBER isShowUpdateProcess NOTIFY changed)
    Q_PROPERTY(bool showDownloadFail MEMBER showDownloadFail NOTIFY changed)
    Q_PROPERTY(bool showConfirmKillPort MEMBER showConfirmKillPort NOTIFY changed)
    Q_PROPERTY(bool showEditNote MEMBER showEditNote NOTIFY changed)
    Q_PROPERTY(bool showConfirmAutoRefresh MEMBER showConfirmAutoRefresh NOTIFY changed)
    // The warning before an address format that opens the local API (and the
    // forwarded ports) to the network.
    Q_PROPERTY(bool showConfirmLanFormat MEMBER showConfirmLanFormat NOTIFY changed)
    // The address the warning names, as "192.168.1.5".
    Q_PROPERTY(QString lanAddress READ lanAddress NOTIFY changed)
    // What the warning says will happen: where every listener moves, and
    // that 127.0.0.1 stops answering.
    Q_PROPERTY(QString lanWarning READ lanWarning NOTIFY changed)
    Q_PROPERTY(qint64 portKillSelect MEMBER portKillSelect NOTIFY changed)
    Q_PROPERTY(int checkAppAvailable MEMBER checkAppAvailable NOTIFY changed)
    // A dropdown row {id, title, value}, or null.
    Q_PROPERTY(QVariant selectedIp MEMBER selectedIp NOTIFY changed)
    Q_PROPERTY(bool showError MEMBER showError NOTIFY changed)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage NOTIFY changed)
    Q_PROPERTY(int errorType MEMBER errorType NOTIFY changed)
    // Dropdown rows {id, title, value}.
    Q_PROPERTY(QVariantList listIps MEMBER listIps NOTIFY changed)
    Q_PROPERTY(bool isShowLoadingRefund MEMBER isShowLoadingRefund NOTIFY changed)
    Q_PROPERTY(QString messageRefund MEMBER messageRefund NOTIFY changed)
    Q_PROPERTY(QString shareCodeTxt MEMBER shareCodeTxt NOTIFY changed)
    Q_PROPERTY(QString textNote MEMBER textNote NOTIFY changed)

    Q_PROPERTY(bool anyPopupShown READ isShowAnyPopup NOTIFY changed)
    // The card (a `HomePopup`) the account, input and update slots show, or
    // `HomePopup.None`.
    Q_PROPERTY(int accountSlot READ accountSlot NOTIFY changed)
    Q_PROPERTY(int inputSlot READ inputSlot NOTIFY changed)
    Q_PROPERTY(int updateSlot READ updateSlot NOTIFY changed)
    // The start-up's settings could not be read (until the application is
    // ready after all).
    Q_PROPERTY(bool settingsFailureShown READ settingsFailureShown NOTIFY changed)
    Q_PROPERTY(zantaro::home::BusyPortModel* busyPort READ busyPort CONSTANT)
    // What the toast says for `errorMessage`.
    Q_PROPERTY(QString toastText READ toastText NOTIFY changed)
    // Whether an access token is known, for views that enable themselves by it.
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY changed)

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

    int selectedItem = HomeMenuItem::proxyList;
    bool isShowLogin = false;
    bool isShowForward = false;
    bool isShowPopupLogout = false;
    bool isShowRequireLogin = false;
    bool isShowHistoryApi = false;
    bool isShowUpdate = false;
    bool showPopupShareCode = false;
    bool isShowUpdateRight = false;
    bool isShowForceUpdate = false;
    bool isShowUpdateDone = false;
    bool isShowUpdateProcess = false;
    bool showDownloadFail = false;
    bool showConfirmKillPort = false;
    bool showEditNote = false;
    bool showConfirmAutoRefresh = false;
    bool showConfirmLanFormat = false;
    qint64 portKillSelect = -1;
    int checkAppAvailable = AppAvailableState::none;
    QVariant selectedIp;
    bool showError = false;
    QString errorMessage;
    int errorType = 0;  // kit AppAlertType: error
    QVariantList listIps;
    bool isShowLoadingRefund = false;
    QString messageRefund;
    QString shareCodeTxt;
    QString textNote;
    std::optional<models::ProxyModel> proxySelect;

    template <class T, class U>
    void set(T HomeViewModel::*field, U&& value) {
        T next(std::forward<U>(value));
        if (kit::assignIfChanged(this->*field, std::move(next))) emit changed();
    }

    ProxyListViewModel* viewModelProxyList() const { return viewModelProxyList_; }
    ProxyFavoriteViewModel* viewModelFavorite() const { return viewModelFavorite_; }
    TodayListViewModel* viewModelTodayList() const { return viewModelTodayList_; }
    api::APIConfigViewModel* viewModelApi() const { return viewModelApi_; }

    // One dropdown row for a local address: "<address>:Random" offering
    // "<address>:%d".
    static QVariantMap ipFormatItem(const QString& address);

    // Stores the chosen address format and hands it to the core; a signed-in
    // user's local API moves to the new address (stopped now, started a
    // second later). Should it not start there, the previous format comes
    // back and the API serves on it again.
    Q_INVOKABLE void saveIpFormat(const QVariant& item);
    // The header's choice of a format: a loopback one is saved at once; one
    // that names an address other programs on the network can reach waits
    // behind a warning (the local API has no password) until the user
    // confirms the warning (`HomePopup.LanFormat`), or drops it.
    Q_INVOKABLE void chooseIpFormat(const QVariant& item);
    QString lanAddress() const;
    QString lanWarning() const;
    // Whether a format keeps the ports on this machine ("127.x.x.x:%d").
    static bool isLoopbackFormat(const QString& format);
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
    bool isShowAnyPopup() const;
    Popup accountSlot() const;
    Popup inputSlot() const;
    Popup updateSlot() const;
    bool settingsFailureShown() const;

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

    // Puts a toast on screen ("needShowAlert" arrives here); it leaves 5
    // seconds after the latest one came.
    void presentToast(const QString& message, int type);
    QString toastText() const;
    bool isSignedIn() const;
    // Views that bind to `isSignedIn` hear again (sign-in and sign-out).
    void signInMayHaveChanged() { emit changed(); }

    kit::KitScheduler& scheduler() const { return scheduler_; }

signals:
    void changed();

private:
    PopupFlags popupFlags() const;
    // Moves the popups from `now` to `next`: what opens before what closes,
    // so no step in between shows the window bare.
    void applyPopupFlags(const PopupFlags& now, const PopupFlags& next);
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
    // A move of the local API brought the previous address format back.
    void onLocalApiServed(const shell::LocalApiService::Outcome& outcome);

    kit::KitScheduler& scheduler_;
    ProxyListViewModel* viewModelProxyList_;
    ProxyFavoriteViewModel* viewModelFavorite_;
    TodayListViewModel* viewModelTodayList_;
    api::APIConfigViewModel* viewModelApi_;
    BusyPortModel* busyPort_;
    bool environmentChecked_ = false;
    // The format the LAN warning waits to save.
    QVariant pendingLanFormat_;

    kit::KitScheduler::Ticket toastHide_ = 0;
    QObject* events_ = nullptr;
};

}  // namespace zantaro::home
