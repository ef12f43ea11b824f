#include "account/settings_view_model.h"

#include "account/number_entry.h"
#include "account/settings_texts.h"
#include "kit/base/assign_if_changed.h"
#include "kit/base/kit_scheduler.h"
#include "kit/dropdowns/drop_down_item_model.h"
#include "port_listeners.h"
#include "secrets_store.h"
#include "shell/base/app_events.h"
#include "shell/base/l10n.h"
#include "shell/base/main_thread.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/core_settings.h"
#include "shell/core_link/proxy_login_secret.h"
#include "shell/core_link/proxy_login_wait.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/setting_fields.h"
#include "shell/settings/settings_store.h"
#include "shell/settings/system_setting.h"
#include "shell/state/szantaro_state.h"

#include <QUuid>

namespace zantaro::account {
namespace {

namespace settings = shell::settings;
using shell::AppSetting;

QVariantMap item(const QString& title, const QString& value) {
    return kit::DropDownItemModel{QUuid::createUuid().toString(QUuid::WithoutBraces), title, value}.toVariant();
}

QVariantMap techItem(bool socks) {
    return socks ? item(QStringLiteral("SOCKS5"), QString::fromLatin1(settings::socksTech))
                 : item(QStringLiteral("HTTP/HTTPS"), QString::fromLatin1(settings::httpTech));
}

QVariantMap hoursItem(qint64 hours) {
    return item(QString::number(hours), QString::number(hours));
}

void toast(const QString& message, shell::AppAlertType type = shell::AppAlertType::Error) {
    if (!message.isEmpty()) shell::showToast(message, type);
}

}  // namespace

SettingsViewModel::SettingsViewModel(QObject* parent)
    : QObject(parent),
      scheduler_(&kit::KitScheduler::mainLoop()),
      report_(this, [this] { emit childPortItemsChanged(); }) {
    isAutoLaunch_ = shell::SystemSetting::shared().launchAtLogin();
    storedAuthProxy_ = settings::read(settings::authProxy);
    username_ = settings::read(settings::authProxyUser);
    showLoginInForceAtFirst();
    listItem_ = {item(QStringLiteral("English"), QStringLiteral("1"))};
    for (qint64 hours : settings::duplicateProxyHours.choices) listItemHours_.append(hoursItem(hours));
    hoursSelected_ = hoursItem(settings::read(settings::duplicateProxyHours));
    languageSeleted_ = item(QStringLiteral("English"), QStringLiteral("1"));
    for (const NumberRow* row : numberRows) this->*row->text = QString::number(settings::read(*row->setting));
    isAutoRefresh_ = settings::read(settings::autoRefresh);
    isEnableRemoveDuplicate_ = settings::read(settings::duplicateProxy);
    serverTechSelected_ = techItem(AppSetting::shared().isServerTechSocks());
    clientTecgSeleted_ = techItem(AppSetting::shared().isClientTechSocks());

    connect(this, &SettingsViewModel::isAuthenProxyChanged, this, &SettingsViewModel::authStatusChanged);
    connect(this, &SettingsViewModel::isAuthAppliedChanged, this, &SettingsViewModel::authStatusChanged);
    // Who reaches the ports without a login follows the address they serve on.
    shell::AppEvents::shared().observe(QString::fromLatin1(shell::notification::onChangeLocalIP), this,
                                       [this](const QVariantMap&) { emit authStatusChanged(); });
    // The local API moved the range: the fields show the range in force.
    connect(&shell::SZantaroState::shared(), &shell::SZantaroState::rangeChangedByApi, this,
            &SettingsViewModel::showStoredRange);
    // A range a script set says what the user's own Set would.
    connect(&shell::SZantaroState::shared(), &shell::SZantaroState::rangeOfApiInForce, this,
            [this] { reportPorts(report_.begin()); });
    connect(&shell::SZantaroState::shared(), &shell::SZantaroState::rangeRefusalChanged, this,
            &SettingsViewModel::rangeRefusalChanged);
    // The core's login follows the keyring: while it waits the saved login
    // is not in force; once the wait ends the stored login is read again,
    // unless the user set another one meanwhile, which the screen knows.
    auto& wait = shell::ProxyLoginWait::shared();
    connect(&wait, &shell::ProxyLoginWait::waitingChanged, this, [this] {
        emit authStatusChanged();
        if (shell::ProxyLoginWait::shared().waiting()) return setAuthApplied(false);
        if (!authTurnedByUser_) return loadPassword();
        setAuthApplied(isAuthenProxy_ && !passwordInForce_.isEmpty());
    });
    connect(&wait, &shell::ProxyLoginWait::keyringAnswered, this, [this] {
        if (passwordUnread_ && !authTurnedByUser_) loadPassword();
    });
    shell::AppEvents::shared().observe(QString::fromLatin1(shell::notification::enableAutoRefresh), this,
                                       [this](const QVariantMap&) {
                                           setFlag(isAutoRefresh_, true, &SettingsViewModel::isAutoRefreshChanged);
                                           setAutoRefresh(true);
                                       });
    loadPassword();
}

void SettingsViewModel::setScheduler(kit::KitScheduler& scheduler) {
    scheduler_ = &scheduler;
    report_.setScheduler(scheduler);
}

// What the first frame shows, known without the keyring: the switch as
// saved, and whether the core asks for the saved login or holds the wait's
// while the keyring keeps the password unread.
void SettingsViewModel::showLoginInForceAtFirst() {
    const bool saved = storedAuthProxy_ && !username_.isEmpty();
    isAuthenProxy_ = saved;
    isAuthApplied_ = saved && shell::ProxyLoginWait::shared().savedLoginInForce();
}

// The secrets store may wait for the keyring, so the password is read on a
// short job, never on the ordered core calls. A read made before a save of
// this screen no longer says what is saved. The switch shows on once a
// stored user name and password are both known, as the start-up hands them
// to the core, or while the keyring keeps the password unread.
void SettingsViewModel::loadPassword() {
    QPointer<SettingsViewModel> self(this);
    settings::readLoginPassword([self, saves = loginSaves_](platform::SecretRead stored) {
        if (!self || self->authTurnedByUser_ || self->loginSaves_ != saves) return;
        self->showStoredLogin(stored.status == platform::SecretRead::Status::Unavailable,
                              QString::fromUtf8(stored.value));
    });
}

void SettingsViewModel::showStoredLogin(bool unread, const QString& stored) {
    passwordInForce_ = stored;
    if (password_.isEmpty() && !stored.isEmpty()) {
        password_ = stored;
        emit passwordChanged();
    }
    const bool saved = storedAuthProxy_ && !username_.isEmpty();
    const bool whole = saved && !password_.isEmpty();
    if (kit::assignIfChanged(passwordUnread_, saved && unread)) emit authStatusChanged();
    setFlag(isAuthenProxy_, whole || passwordUnread_, &SettingsViewModel::isAuthenProxyChanged);
    // The core asks for the login once it holds it, not its wait's; a
    // keyring that fell silent after the start leaves it the login it holds.
    const auto& wait = shell::ProxyLoginWait::shared();
    setAuthApplied(whole ? !wait.waiting() : passwordUnread_ && wait.savedLoginInForce());
    if (passwordUnread_) shell::ProxyLoginWait::shared().askAgain();
}

void SettingsViewModel::setFlag(bool& flag, bool value, void (SettingsViewModel::*changed)()) {
    if (kit::assignIfChanged(flag, value)) emit(this->*changed)();
}

void SettingsViewModel::setAuthApplied(bool applied) {
    setFlag(isAuthApplied_, applied, &SettingsViewModel::isAuthAppliedChanged);
}

bool SettingsViewModel::loginWaitsForKeyring() const {
    return isAuthenProxy_ && !isAuthApplied_ && (passwordUnread_ || shell::ProxyLoginWait::shared().waiting());
}

QString SettingsViewModel::authSwitchText() const {
    if (isAuthApplied_) return shell::L10n::Global::titleOn();
    if (loginWaitsForKeyring()) return texts::authSwitchKeyringText();
    return isAuthenProxy_ ? texts::authSwitchWaitingText() : shell::L10n::Global::titleOff();
}

QString SettingsViewModel::authStatus() const {
    if (isAuthApplied_) return texts::authOnText();
    if (loginWaitsForKeyring()) return texts::authKeyringText();
    const QString format = AppSetting::shared().ipFormat();
    return isAuthenProxy_ ? texts::authWaitingText(format) : texts::authOffText(format);
}

// --- typed numbers

const SettingsViewModel::NumberRow SettingsViewModel::beginPortRow{
    &settings::startPort, &SettingsViewModel::beginPort_, &SettingsViewModel::beginPortChanged, 0.05};
const SettingsViewModel::NumberRow SettingsViewModel::portNumberRow{
    &settings::limitPort, &SettingsViewModel::portNumber_, &SettingsViewModel::portNumberChanged, 0.1};
const SettingsViewModel::NumberRow SettingsViewModel::refreshAfterRow{
    &settings::refreshTime, &SettingsViewModel::refreshAfter_, &SettingsViewModel::refreshAfterChanged, 0.05};
const SettingsViewModel::NumberRow SettingsViewModel::maxRefreshRow{
    &settings::limitRefresh, &SettingsViewModel::maxRefresh_, &SettingsViewModel::maxRefreshChanged, 0.05};
const SettingsViewModel::NumberRow* const SettingsViewModel::numberRows[4] = {&beginPortRow, &portNumberRow,
                                                                            &refreshAfterRow, &maxRefreshRow};

// Every change is checked against the field rule of its setting at once; the
// entry filter looks at the text as typed and rewrites it a moment later.
void SettingsViewModel::assignNumberText(const NumberRow& row, const QString& text) {
    if (!kit::assignIfChanged(this->*row.text, text)) return;
    emit(this->*row.changed)();

    const settings::FieldEdit edit = settings::editField(*row.setting, text);
    scheduleEntryFilter(row, text);
    if (edit.text != text) {
        toast(edit.toast);
        assignNumberText(row, edit.text);
    }
}

QString SettingsViewModel::rangeRefusal() const {
    return shell::SZantaroState::shared().rangeRefusal();
}

void SettingsViewModel::showStoredRange() {
    for (const NumberRow* row : {&beginPortRow, &portNumberRow}) {
        if (kit::assignIfChanged(this->*row->text, QString::number(settings::read(*row->setting)))) {
            emit(this->*row->changed)();
        }
    }
}

void SettingsViewModel::scheduleEntryFilter(const NumberRow& row, const QString& typed) {
    const NumberEntry entry = row.setting->field.takesSign() ? NumberEntry::signedNumber : NumberEntry::digits;
    const auto rewrite = filteredEntry(entry, typed);
    if (!rewrite) return;
    scheduler_->schedule(this, row.filterDelay, [this, &row, text = *rewrite] { assignNumberText(row, text); });
}

void SettingsViewModel::setBeginPort(const QString& text) {
    assignNumberText(beginPortRow, text);
}

void SettingsViewModel::setPortNumber(const QString& text) {
    assignNumberText(portNumberRow, text);
}

void SettingsViewModel::setRefreshAfter(const QString& text) {
    assignNumberText(refreshAfterRow, text);
}

void SettingsViewModel::setMaxRefresh(const QString& text) {
    assignNumberText(maxRefreshRow, text);
}

void SettingsViewModel::setHoursSelected(const QVariantMap& item) {
    hoursSelected_ = item;
    emit hoursSelectedChanged();
}

void SettingsViewModel::setLanguageSeleted(const QVariantMap& item) {
    languageSeleted_ = item;
    emit languageSeletedChanged();
}

void SettingsViewModel::setUsername(const QString& text) {
    if (kit::assignIfChanged(username_, text)) emit usernameChanged();
}

void SettingsViewModel::setPassword(const QString& text) {
    if (kit::assignIfChanged(password_, text)) emit passwordChanged();
}

// --- saves

// The core hears the numbers as they were stored and read back: what the
// start-up would hand it for the same settings.
void SettingsViewModel::saveRefresh() {
    if (maxRefresh_.isEmpty()) setMaxRefresh(QStringLiteral("0"));
    settings::write(settings::refreshTime, readNumber(refreshAfter_).value_or(0));
    settings::write(settings::limitRefresh, readNumber(maxRefresh_).value_or(0));
    shell::runInCoreOrder([] { settings::handToCore(settings::CoreSettings::renewal); });
    toast(shell::L10n::Global::titleApplySetting(), shell::AppAlertType::Success);
}

// A stored 0 stands for the default range. A range that leaves the TCP ports
// never reaches the settings, the core or the port check.
void SettingsViewModel::savePorts() {
    const qint64 begin = readNumber(beginPort_).value_or(0);
    const qint64 count = readNumber(portNumber_).value_or(0);
    const qint64 first = begin == 0 ? settings::startPort.fallback : begin;
    const qint64 ports = count == 0 ? settings::limitPort.fallback : count;
    if (begin < 0 || count < 0 || ports > settings::limitPort.field.highest.value ||
        first > settings::tcpPorts.highest - ports + 1) {
        toast(texts::portRangeRefused());
        return;
    }
    settings::write(settings::startPort, begin);
    settings::write(settings::limitPort, count);
    // A 0 set is the default in force, which the fields show.
    showStoredRange();

    const uint64_t check = report_.begin();
    QPointer<SettingsViewModel> self(this);
    shell::SZantaroState::shared().applyPortRange([self, check] {
        if (self) self->reportPorts(check);
    });
}

void SettingsViewModel::reportPorts(uint64_t check) {
    const qint64 begin = settings::read(settings::startPort);
    const qint64 count = settings::read(settings::limitPort);
    const qint64 first = begin == 0 ? settings::startPort.fallback : begin;
    const qint64 ports = count == 0 ? settings::limitPort.fallback : count;
    auto states = shell::SZantaroState::shared().portStates();
    std::erase_if(states, [&](const auto& entry) { return entry.first < first || entry.first >= first + ports; });
    std::set<int64_t> unavailable;
    for (const auto& [port, state] : states) {
        if (state == models::PortState::unavailable) unavailable.insert(port);
    }
    if (unavailable.empty()) {
        report_.report(check, states);
        return;
    }
    // Who keeps each such port busy, as a forward's refusal names it,
    // looked up away from the interface thread.
    QPointer<SettingsViewModel> self(this);
    shell::runInCoreOrder([self, check, states, unavailable] {
        auto causes = net::busyPortCauses(unavailable);
        shell::runOnMainThread([self, check, states, causes = std::move(causes)] {
            if (self) self->report_.report(check, states, causes);
        });
    });
}

void SettingsViewModel::saveDropDowns() {
    const auto& setting = AppSetting::shared();
    // A protocol that is not one of the choices is the setting's default.
    setting.setServerTech(serverTechSelected_.value(QStringLiteral("value")).toString() !=
                          QLatin1String(settings::httpTech));
    setting.setClientTech(clientTecgSeleted_.value(QStringLiteral("value")).toString() ==
                          QLatin1String(settings::socksTech));
    settings::write(settings::duplicateProxy, isEnableRemoveDuplicate_);
    const qint64 hours = readNumber(hoursSelected_.value(QStringLiteral("title")).toString()).value_or(0);
    const qint64 stored = settings::duplicateProxyHours.readsAs(hours);
    settings::write(settings::duplicateProxyHours, stored);
    // A title that is not one of the windows shows what was stored.
    if (stored != hours) {
        hoursSelected_ = hoursItem(stored);
        emit hoursSelectedChanged();
    }
    shell::SZantaroState::shared().applyPortRange();
}

void SettingsViewModel::setEnableRemoveDuplicate(bool enabled) {
    if (!kit::assignIfChanged(isEnableRemoveDuplicate_, enabled)) return;
    emit isEnableRemoveDuplicateChanged();
    saveDropDowns();
}

// --- switches

void SettingsViewModel::tapAutoRefresh(bool wantsOn) {
    setAutoRefresh(false);
    // The toggle flipped itself; it shows on only once the user confirmed.
    isAutoRefresh_ = false;
    emit isAutoRefreshChanged();
    if (wantsOn) shell::AppEvents::shared().post(QString::fromLatin1(shell::notification::onEnableAutoRefresh));
}

// With the numbers last saved, not the ones typed since: "Set" saves those.
void SettingsViewModel::setAutoRefresh(bool enabled) {
    settings::write(settings::autoRefresh, enabled);
    shell::runInCoreOrder([] { settings::handToCore(settings::CoreSettings::renewal); });
}

void SettingsViewModel::setAutoLaunch(bool enabled) {
    auto& system = shell::SystemSetting::shared();
    const bool applied = system.setLaunchAtLogin(enabled);
    isAutoLaunch_ = system.launchAtLogin();
    // Always told, so a toggle that flipped itself goes back when refused.
    emit isAutoLaunchChanged();
    if (applied) return;
    if (enabled && !system.launcherPresent()) return toast(texts::launcherMissing());
    toast(enabled ? texts::loginItemNotWritten() : texts::loginItemNotRemoved());
}

bool SettingsViewModel::credentialsRefused(const QString& user, const QString& password) const {
    const auto error = settings::proxyCredentialsError(user, password);
    if (error) toast(*error);
    return error.has_value();
}

void SettingsViewModel::showLoginInForce() {
    setUsername(settings::read(settings::authProxyUser));
    setPassword(passwordInForce_);
}

// On, the user name and password row opens; the core asks clients for a
// login once both are saved ("Set", or at once when the fields hold them).
// Until then the ports stay open, and the row says so.
void SettingsViewModel::setAuthenProxy(bool enabled) {
    authTurnedByUser_ = true;
    if (kit::assignIfChanged(passwordUnread_, false)) emit authStatusChanged();
    if (enabled) {
        settings::write(settings::authProxy, true);
        setFlag(isAuthenProxy_, true, &SettingsViewModel::isAuthenProxyChanged);
        if (!username_.trimmed().isEmpty() && !password_.trimmed().isEmpty()) saveAuth();
        return;
    }
    settings::write(settings::authProxy, false);
    setFlag(isAuthenProxy_, false, &SettingsViewModel::isAuthenProxyChanged);
    settings::write(settings::authProxyUser, QString());
    passwordInForce_.clear();
    QPointer<SettingsViewModel> self(this);
    settings::dropLoginPassword([self](bool applied) {
        if (self) self->setAuthApplied(applied);
    });
    setUsername(QString());
    setPassword(QString());
}

// The password goes to the secrets store, never to the settings file. While
// the switch is off there is nothing to apply: connections need no login.
void SettingsViewModel::saveAuth() {
    if (!isAuthenProxy_) return;
    const QString user = username_.trimmed();
    const QString password = password_.trimmed();
    // A refused login changes nothing: the fields show the one that stays,
    // unless one was left empty: that login is still being typed, and what
    // was typed stays for the user to finish.
    if (credentialsRefused(user, password)) {
        if (!user.isEmpty() && !password.isEmpty()) showLoginInForce();
        return;
    }
    settings::write(settings::authProxyUser, user);
    // Success is said once the secrets store holds the password.
    ++loginSaves_;
    QPointer<SettingsViewModel> self(this);
    settings::saveLoginPassword(password, [self, password](bool written, bool applied) {
        if (!written) return toast(texts::passwordNotStored());
        if (self) {
            self->passwordInForce_ = password;
            if (kit::assignIfChanged(self->passwordUnread_, false)) emit self->authStatusChanged();
            self->setAuthApplied(applied);
        }
        toast(shell::L10n::Global::titleApplySetting(), shell::AppAlertType::Success);
    });
}

}  // namespace zantaro::account
