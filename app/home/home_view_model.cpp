/*
 * Runs the main window's state: it picks the pane's screen from the screens table, walks an
 * address-format choice from the header to the stored setting, sends the note and share-code
 * requests, and keeps the toast up. A loopback format is saved at once; any other waits in
 * pendingLanFormat_ behind the LanFormat card until saveLanFormat or dropLanFormat. Saving writes
 * the setting, has the core state apply it, posts onChangeLocalIP and, when signed in, moves the
 * local API. Delayed closes and the toast's hide timer all go through scheduler_, and reply
 * handlers reach the model through a QPointer because a reply can outlive it.
 */
#include "home/home_view_model.h"

#include "home/home_screens.h"
#include "home/toast_text.h"

#include "service/api_service_manager.h"
#include "service/reply_decoding.h"
#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/l10n.h"
#include "shell/base/main_thread.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"
#include "shell/state/local_api_service.h"
#include "shell/state/szantaro_state.h"

#include <QPointer>
#include <QUuid>

namespace zantaro::home {
namespace {

// Seconds between the service's success and the card closing: the note card, then the share-code
// card.
constexpr double kNoteCloseDelay = 0.5;
constexpr double kShareCodeCloseDelay = 0.3;

// Key of a dropdown row's offered format, shared by ipFormatItem, formatOf and saveIpFormat.
const QString kValue = QStringLiteral("value");

void toast(const QString& message, kit::AppAlertType type) {
    shell::showToast(message, type);
}

// A service reply that carries no data, or why there is none.
using EmptyOutcome = service::Outcome<models::ResponseEmptyData>;

// Sends `target` through the shared API manager and decodes the reply as a response with no data,
// whose success flag and message the callers read.
service::Single<models::ResponseEmptyData> requestEmpty(service::APIService target) {
    return service::APIServiceManager::shared()
        .request(std::move(target))
        .map(service::decodeWith(models::decodeEmptyData));
}

// The format a dropdown row offers; the empty text for a row without one.
QString formatOf(const QVariant& item) {
    const QVariant value = item.toMap().value(kValue);
    // Only a QString counts: a missing key, an item that is not a map or a value of another type
    // all give the empty text.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

HomeViewModel::HomeViewModel(QObject* parent) : HomeViewModel(kit::KitScheduler::mainLoop(), parent) {}

// listIps starts with the loopback row alone, so the header offers a choice before loadIpFormats
// reads the machine's addresses; the child view models are parented to this object and go with it.
HomeViewModel::HomeViewModel(kit::KitScheduler& scheduler, QObject* parent)
    : QObject(parent),
      listIps{ipFormatItem(QStringLiteral("127.0.0.1"))},
      scheduler_(scheduler),
      viewModelProxyList_(new ProxyListViewModel(this)),
      viewModelFavorite_(new ProxyFavoriteViewModel(this)),
      viewModelTodayList_(new TodayListViewModel(this)),
      viewModelApi_(new api::APIConfigViewModel(scheduler, this)),
      busyPort_(new BusyPortModel(PortTools::core(), this)) {
    auto& states = shell::GlobalAppStates::shared();
    // The settings failure and the loading overlay are held in GlobalAppStates, so their changes
    // re-signal popupsChanged for the slots that popupFlags computes.
    connect(&states, &shell::GlobalAppStates::onOpenAppErrorChanged, this, &HomeViewModel::popupsChanged);
    connect(&states, &shell::GlobalAppStates::onAppReadyChanged, this, &HomeViewModel::popupsChanged);
    connect(&states, &shell::GlobalAppStates::isLoginChanged, this, &HomeViewModel::signInChanged);
    answerNotifications();
    connect(busyPort_, &BusyPortModel::finished, this, &HomeViewModel::onPortEnded);
    // A wait of the local API that began before the window was here to say
    // it (at start-up) is said as the window comes up.
    if (const QString wait = shell::LocalApiService::shared().notServing(); !wait.isEmpty()) {
        // Passes the local API's subject, so ToastContent keeps this message beside what other
        // subjects say.
        presentToast(wait, static_cast<int>(kit::AppAlertType::Error),
                     QString::fromLatin1(shell::toast_subject::localApi));
    }
}

HomeViewModel::~HomeViewModel() {
    shell::console::debugLine(QStringLiteral("[DEBUG-OJB]REMOVE HomeView.HomeViewModel"));
}

// --- the screen

void HomeViewModel::setSelectedItem(int item) {
    // Emits only on a real change, so setting the same screen again re-evaluates no bindings.
    if (kit::assignIfChanged(selectedItem_, item)) emit selectionChanged();
}

QVariantMap HomeViewModel::selectedScreen() const {
    // A number that names no screen falls back to the proxy list's row, so the pane gets a screen
    // to load.
    return screenVariant(homeScreen(selectedItem_));
}

QVariantList HomeViewModel::screens() const {
    return screenVariants();
}

QVariantMap HomeViewModel::ipFormatItem(const QString& address) {
    return {{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("title"), address + QStringLiteral(":Random")},
            {kValue, shell::AppSetting::formatOfAddress(address)}};
}

// --- the address format

void HomeViewModel::saveIpFormat(const QVariant& item) {
    set(&HomeViewModel::selectedIp, item, &HomeViewModel::addressChanged);
    // A row without a string value stores the setting's fallback format, not the empty text.
    const QVariant value = item.toMap().value(kValue);
    const QString format = value.typeId() == QMetaType::QString ? value.toString()
                                                                 : QString::fromLatin1(shell::settings::ipFormat.fallback);
    // Written first: neither applyAddressFormat nor the notification below is handed the format.
    shell::settings::write(shell::settings::ipFormat, format);
    shell::SZantaroState::shared().applyAddressFormat();
    shell::AppEvents::shared().post(QString::fromLatin1(shell::notification::onChangeLocalIP));

    // Only a signed-in user's local API is moved; signed out, the method ends once the format is
    // stored.
    if (!isSignedIn()) return;
    // The local API serves on the new address too (the core moved it with
    // the forwards); the move tells where it serves, or why it waits.
    shell::LocalApiService::shared().move(std::nullopt, scheduler_);
}

void HomeViewModel::chooseIpFormat(const QVariant& item) {
    if (shell::AppSetting::isLoopbackFormat(formatOf(item))) {
        saveIpFormat(item);
        return;
    }
    // Nothing changes before the user has read what it means.
    pendingLanFormat_ = item;
    // selectedIp is unchanged, but the dropdown re-reads it to drop the row just picked, and
    // lanWarning now has an address to name.
    emit addressChanged();
    // Opened directly, past the press rules; the card's answer reaches saveLanFormat or
    // dropLanFormat.
    setOpen(Popup::LanFormat, true);
}

void HomeViewModel::saveLanFormat() {
    const QVariant item = pendingLanFormat_;
    // Cleared before saving, so lanWarning is already empty when saveIpFormat signals
    // addressChanged; a second confirm finds nothing pending and saves nothing.
    pendingLanFormat_ = {};
    if (item.isValid()) saveIpFormat(item);
}

void HomeViewModel::dropLanFormat() {
    pendingLanFormat_ = {};
    // The header shows the format that stays.
    emit addressChanged();
}

QString HomeViewModel::lanAddress() const {
    return formatOf(pendingLanFormat_).section(QLatin1Char(':'), 0, 0);
}

QString HomeViewModel::lanWarning() const {
    const QString address = lanAddress();
    if (address.isEmpty()) return {};
    const QString api = QStringLiteral("http://%1:%2").arg(address).arg(shell::LocalApiService::shared().lastGoodPort());
    // %1 appears three times and gets the address each time; %2 takes the API's URL.
    return QStringLiteral(
               "Every forwarded port, the ports kept for forwarding and the local API move to %1, on the same "
               "ports: devices on your network can reach them, and 127.0.0.1 stops answering until you choose "
               "127.0.0.1 again (scripts then call the local API at %2). The local API asks for no password: any "
               "device that can reach %1 can use it and your account's proxies.")
        .arg(address, api);
}

void HomeViewModel::loadIpFormats() {
    QVariantList items;
    // One row per address the data manager lists, in its order; the constructor's loopback row is
    // replaced. selectedIp is looked up only afterwards, in the new rows, and a saved format that
    // no row offers leaves it null.
    for (const QString& address : shell::AppDataManager::shared().lastIPS) items.append(ipFormatItem(address));
    set(&HomeViewModel::listIps, items, &HomeViewModel::addressChanged);
    set(&HomeViewModel::selectedIp, itemWithFormat(shell::AppSetting::shared().ipFormat()),
        &HomeViewModel::addressChanged);
}

QVariant HomeViewModel::itemWithFormat(const QString& format) const {
    // Equal, never merely contained: "10.0.0.1:%d" is not "10.0.0.12:%d".
    for (const QVariant& item : listIps) {
        if (formatOf(item) == format) return item;
    }
    return {};
}

// --- popup actions

void HomeViewModel::updateNote() {
    // Needs a proxy with an id, which the note editor's notification sets; without one the Save
    // press does nothing.
    if (!proxySelect || !proxySelect->id) return;
    // Both sides are trimmed, so " a " against a stored "a" counts as unchanged.
    const QString note = textNote.trimmed();
    // Nothing to save: the popup closes without a request, and no "saved".
    if (note == QString::fromStdString(proxySelect->note.value_or(std::string())).trimmed()) {
        setOpen(Popup::Note, false);
        set(&HomeViewModel::textNote, QString(), &HomeViewModel::popupTextsChanged);
        return;
    }
    // A copy taken now, so the handler posts this record even if proxySelect changes before the
    // reply.
    models::ProxyModel edited = *proxySelect;
    // The reply may arrive after this model is gone; the handler then returns at once.
    QPointer<HomeViewModel> self(this);
    requestEmpty(service::APIService::updateFavorite(note, QString::fromStdString(*proxySelect->id)))
        .subscribe([self, edited, note](EmptyOutcome outcome) mutable {
            if (!self) return;
            // An empty outcome carries an error rather than a reply, so only the generic text can
            // be shown.
            if (!outcome) {
                toast(shell::L10n::Global::errorOccurred(), kit::AppAlertType::Error);
                return;
            }
            // The service answered but refused; its own message is the toast.
            if (!outcome->success) {
                toast(QString::fromStdString(outcome->message), kit::AppAlertType::Error);
                return;
            }
            toast(QString::fromStdString(outcome->message), kit::AppAlertType::Success);
            // Only on success does the copy take the trimmed note; onUpdateFavoriteNote listeners
            // receive the whole record.
            edited.note = note.toStdString();
            shell::AppEvents::shared().post(
                QString::fromLatin1(shell::notification::onUpdateFavoriteNote),
                {{QString::fromLatin1(shell::notification::key::proxyModel), QVariant::fromValue(edited)}});
            // Half a second after the success toast the card closes and its text empties.
            self->scheduler_.schedule(self, kNoteCloseDelay, [self] {
                self->setOpen(Popup::Note, false);
                self->set(&HomeViewModel::textNote, QString(), &HomeViewModel::popupTextsChanged);
            });
        });
}

void HomeViewModel::applyShareCode() {
    // Signed out: a toast, and no request is sent.
    if (!isSignedIn()) {
        toast(QStringLiteral("Please Authenticate"), kit::AppAlertType::Error);
        return;
    }
    // The code is a credential: it is never printed.
    const QString code = shareCodeTxt.trimmed();
    // Whitespace-only input counts as empty.
    if (code.isEmpty()) {
        toast(QStringLiteral("Share code can't be empty"), kit::AppAlertType::Error);
        return;
    }
    // The overlay drops first in the handler, on every path, even when this model is gone.
    shell::GlobalAppStates::shared().setIsShowLoading(true);
    QPointer<HomeViewModel> self(this);
    requestEmpty(service::APIService::applyShareCode(code)).subscribe([self](EmptyOutcome outcome) {
        shell::GlobalAppStates::shared().setIsShowLoading(false);
        if (!outcome) {
            const auto* refused = std::get_if<models::ResponseError>(&outcome.error());
            // A service error with a message shows that message; any other error, or an empty
            // message, shows the generic text.
            const QString message = refused && !refused->message.empty() ? QString::fromStdString(refused->message)
                                                                         : shell::L10n::Global::errorOccurred();
            toast(message, kit::AppAlertType::Error);
            return;
        }
        if (!outcome->success) {
            toast(QString::fromStdString(outcome->message), kit::AppAlertType::Error);
            return;
        }
        toast(QString::fromStdString(outcome->message), kit::AppAlertType::Success);
        // Requested before the self check, so the user's info reloads even when this model is
        // gone.
        shell::AppDataManager::shared().requestUserInfo();
        if (!self) return;
        // 0.3 s later the card closes and the code field empties.
        self->scheduler_.schedule(self, kShareCodeCloseDelay, [self] {
            self->setOpen(Popup::ShareCode, false);
            self->set(&HomeViewModel::shareCodeTxt, QString(), &HomeViewModel::popupTextsChanged);
        });
    });
}

// --- the toast

void HomeViewModel::presentToast(const QString& message, int type, const QString& subject) {
    // Passes whether the toast was hidden, read before showError is set true below; moving these
    // lines would change what ToastContent is told.
    toast_.add(message, type, subject, !showError);
    set(&HomeViewModel::errorType, toast_.type(), &HomeViewModel::toastChanged);
    set(&HomeViewModel::errorMessage, toast_.message(), &HomeViewModel::toastChanged);
    set(&HomeViewModel::showError, true, &HomeViewModel::toastChanged);
    // Each message restarts the hide timer, so the toast stays for the latest text's lifetime, not
    // the first's.
    scheduler_.cancel(toastHide_);
    const double lifetime = std::chrono::duration<double>(home::toastLifetime(toast_.text())).count();
    toastHide_ = scheduler_.schedule(this, lifetime, [this] {
        // Cleared first, so a later cancel does not aim at a spent ticket.
        toastHide_ = 0;
        set(&HomeViewModel::showError, false, &HomeViewModel::toastChanged);
    });
}

// errorMessage equal to the content's latest message means presentToast set it, and the whole
// content's text shows.
QString HomeViewModel::toastText() const {
    // A message written to the property itself is said as it stands.
    return errorMessage == toast_.message() ? toast_.text() : home::toastText(errorMessage);
}

bool HomeViewModel::isSignedIn() const {
    // Any held token counts; its value is not checked here.
    return shell::AppDataManager::shared().accessToken().has_value();
}

}  // namespace zantaro::home
