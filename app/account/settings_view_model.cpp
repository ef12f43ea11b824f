#include "settings_view_model.h"

#include "app_events.h"
#include "app_setting.h"
#include "assign_if_changed.h"
#include "core_call_queue.h"
#include "drop_down_item_model.h"
#include "kit_scheduler.h"
#include "l10n.h"
#include "main_thread.h"
#include "notification_names.h"
#include "number_entry.h"
#include "secrets_store.h"
#include "setting_fields.h"
#include "settings_store.h"
#include "settings_texts.h"
#include "system_setting.h"
#include "szantaro_core.h"
#include "szantaro_state.h"
#include "toash_message.h"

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

QString passwordKey() {
    return QString::fromLatin1(settings::authProxyPasswordKey);
}

}  // namespace

SettingsViewModel::SettingsViewModel(QObject* parent)
    : QObject(parent),
      scheduler_(&kit::KitScheduler::mainLoop()),
      report_(this, [this] { emit childPortItemsChanged(); }) {
    isAutoLaunch_ = shell::SystemSetting::shared().launchAtLogin();
    storedAuthProxy_ = settings::read(settings::authProxy);
    listItem_ = {item(QStringLiteral("English"), QStringLiteral("1"))};
    for (qint64 hours : settings::duplicateProxyHours.choices) listItemHours_.append(hoursItem(hours));
    hoursSelected_ = hoursItem(settings::read(settings::duplicateProxyHours));
    languageSeleted_ = item(QStringLiteral("English"), QStringLiteral("1"));
    beginPort_ = QString::number(settings::read(settings::startPort));
    portNumber_ = QString::number(settings::read(settings::limitPort));
    refreshAfter_ = QString::number(settings::read(settings::refreshTime));
    maxRefresh_ = QString::number(settings::read(settings::limitRefresh));
    username_ = settings::read(settings::authProxyUser);
    isAutoRefresh_ = settings::read(settings::autoRefresh);
    isEnableRemoveDuplicate_ = settings::read(settings::duplicateProxy);
    serverTechSelected_ = techItem(AppSetting::shared().isServerTechSocks());
    clientTecgSeleted_ = techItem(AppSetting::shared().isClientTechSocks());
    listTech_ = {techItem(false), techItem(true)};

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

// The secrets store may block on the keyring, so the password is read on the
// ordered background queue (before any save the screen queues after it). The
// switch shows on only once a stored user name and password are both known.
void SettingsViewModel::loadPassword() {
    QPointer<SettingsViewModel> self(this);
    shell::runInCoreOrder([self] {
        QString stored = QString::fromUtf8(platform::SecretsStore::shared().read(passwordKey()).value_or(QByteArray()));
        shell::runOnMainThread([self, stored = std::move(stored)] {
            if (!self) return;
            if (self->password_.isEmpty() && !stored.isEmpty()) {
                self->password_ = stored;
                emit self->passwordChanged();
            }
            const bool on = self->storedAuthProxy_ && !self->username_.isEmpty() && !self->password_.isEmpty();
            self->setFlag(self->isAuthenProxy_, on, &SettingsViewModel::isAuthenProxyChanged);
        });
    });
}

void SettingsViewModel::setFlag(bool& flag, bool value, void (SettingsViewModel::*changed)()) {
    if (kit::assignIfChanged(flag, value)) emit(this->*changed)();
}

// --- typed numbers

const shell::settings::IntegerSetting& SettingsViewModel::declared(NumberField field) {
    switch (field) {
        case NumberField::beginPort:
            return settings::startPort;
        case NumberField::portNumber:
            return settings::limitPort;
        case NumberField::refreshAfter:
            return settings::refreshTime;
        case NumberField::maxRefresh:
            break;
    }
    return settings::limitRefresh;
}

QString& SettingsViewModel::numberText(NumberField field) {
    switch (field) {
        case NumberField::beginPort:
            return beginPort_;
        case NumberField::portNumber:
            return portNumber_;
        case NumberField::refreshAfter:
            return refreshAfter_;
        case NumberField::maxRefresh:
            break;
    }
    return maxRefresh_;
}

void SettingsViewModel::emitNumberChanged(NumberField field) {
    switch (field) {
        case NumberField::beginPort:
            return emit beginPortChanged();
        case NumberField::portNumber:
            return emit portNumberChanged();
        case NumberField::refreshAfter:
            return emit refreshAfterChanged();
        case NumberField::maxRefresh:
            return emit maxRefreshChanged();
    }
}

// Every change is checked against the field rule of its setting at once; the
// entry filter looks at the text as typed and rewrites it a moment later.
void SettingsViewModel::assignNumberText(NumberField field, const QString& text) {
    QString& current = numberText(field);
    if (!kit::assignIfChanged(current, text)) return;
    emitNumberChanged(field);

    const settings::FieldEdit edit = settings::editField(declared(field), text);
    scheduleEntryFilter(field, text);
    if (edit.text != text) {
        toast(edit.toast);
        assignNumberText(field, edit.text);
    }
}

void SettingsViewModel::scheduleEntryFilter(NumberField field, const QString& typed) {
    const NumberEntry entry = declared(field).field.takesSign() ? NumberEntry::signedNumber : NumberEntry::digits;
    const auto rewrite = filteredEntry(entry, typed);
    if (!rewrite) return;
    const double delay = field == NumberField::portNumber ? 0.1 : 0.05;
    scheduler_->schedule(this, delay, [this, field, text = *rewrite] { assignNumberText(field, text); });
}

void SettingsViewModel::setBeginPort(const QString& text) {
    assignNumberText(NumberField::beginPort, text);
}

void SettingsViewModel::setPortNumber(const QString& text) {
    assignNumberText(NumberField::portNumber, text);
}

void SettingsViewModel::setRefreshAfter(const QString& text) {
    assignNumberText(NumberField::refreshAfter, text);
}

void SettingsViewModel::setMaxRefresh(const QString& text) {
    assignNumberText(NumberField::maxRefresh, text);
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

void SettingsViewModel::saveRefresh() {
    if (maxRefresh_.isEmpty()) setMaxRefresh(QStringLiteral("0"));
    const auto seconds = readNumber(refreshAfter_);
    const auto limit = readNumber(maxRefresh_);
    settings::write(settings::refreshTime, seconds.value_or(0));
    settings::write(settings::limitRefresh, limit.value_or(0));
    const qint64 renewSeconds = seconds.value_or(settings::refreshTime.fallback);
    const qint64 renewLimit = limit.value_or(10);
    shell::runInCoreOrder(
        [renewSeconds, renewLimit] { shell::SZantaroCore::shared().setRenewSetting(renewSeconds, renewLimit); });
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

    const uint64_t check = report_.begin();
    QPointer<SettingsViewModel> self(this);
    AppSetting::shared().applyToCore([self, check, first, ports] {
        if (!self) return;
        auto states = shell::SZantaroState::shared().portStates();
        std::erase_if(states, [&](const auto& entry) { return entry.first < first || entry.first >= first + ports; });
        self->report_.report(check, states);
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
    setting.applyToCore();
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

void SettingsViewModel::setAutoRefresh(bool enabled) {
    settings::write(settings::autoRefresh, enabled);
    const qint64 seconds = readNumber(refreshAfter_).value_or(1);
    const qint64 limit = readNumber(maxRefresh_).value_or(1);
    shell::runInCoreOrder([enabled, seconds, limit] {
        auto& core = shell::SZantaroCore::shared();
        core.enableAutoRenew(enabled);
        core.setRenewSetting(seconds, limit);
    });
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

void SettingsViewModel::setAuthenProxy(bool enabled) {
    if (enabled) {
        if (credentialsRefused(username_.trimmed(), password_.trimmed())) {
            isAuthenProxy_ = false;
            emit isAuthenProxyChanged();
            return;
        }
        settings::write(settings::authProxy, true);
        setFlag(isAuthenProxy_, true, &SettingsViewModel::isAuthenProxyChanged);
        saveAuth();
        return;
    }
    settings::write(settings::authProxy, false);
    setFlag(isAuthenProxy_, false, &SettingsViewModel::isAuthenProxyChanged);
    shell::runInCoreOrder([] {
        shell::SZantaroCore::shared().updateAuth(false, QString(), QString());
        platform::SecretsStore::shared().remove(passwordKey());
    });
    settings::write(settings::authProxyUser, QString());
    setUsername(QString());
    setPassword(QString());
}

// The password goes to the secrets store, never to the settings file. The
// core hears the credentials only while the switch is on.
void SettingsViewModel::saveAuth() {
    const QString user = username_.trimmed();
    const QString password = password_.trimmed();
    if (credentialsRefused(user, password)) return;
    settings::write(settings::authProxyUser, user);
    const bool tellCore = isAuthenProxy_;
    // Success is said once the secrets store holds the password.
    shell::runInCoreOrder([user, password, tellCore] {
        const bool written = platform::SecretsStore::shared().write(passwordKey(), password.toUtf8());
        if (written && tellCore) shell::SZantaroCore::shared().updateAuth(true, user, password);
        shell::runOnMainThread([written] {
            if (written) return toast(shell::L10n::Global::titleApplySetting(), shell::AppAlertType::Success);
            toast(texts::passwordNotStored());
        });
    });
}

}  // namespace zantaro::account
