#include "home_placeholder_model.h"

#include "app_data_manager.h"
#include "app_events.h"
#include "notification_names.h"
#include "settings_store.h"
#include "szantaro_core.h"
#include "szantaro_state.h"

#include "models/forward_models.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace zantaro::shell {
namespace {

// The core writes a loopback address without its host (":60001").
QString displayAddress(const std::string& address) {
    const QString text = QString::fromStdString(address);
    return text.startsWith(QLatin1Char(':')) ? QStringLiteral("127.0.0.1") + text : text;
}

QString stateText(models::PortState state) {
    const auto text = models::portStateText(state);
    // Converted with the view's explicit length, without relying on a terminator.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

HomePlaceholderModel::HomePlaceholderModel(QObject* parent) : QObject(parent) {
    auto& events = AppEvents::shared();
    // All three notifications rerun only the account part. The forward table is left alone.
    for (const char* name : {notification::onLogin, notification::onLogout, notification::onRefreshUserInfo}) {
        events.observe(QString::fromLatin1(name), this, [this](const QVariantMap&) { reloadAccount(); });
    }
    events.observe(QString::fromLatin1(notification::portStateUpdate), this,
                   [this](const QVariantMap&) { reloadForwards(); });
    connect(&SZantaroState::shared(), &SZantaroState::portStatesChanged, this, &HomePlaceholderModel::reloadForwards);
    // Fills both parts once at construction, so QML sees real values before any notification
    // arrives.
    reload();
}

qint64 HomePlaceholderModel::apiPort() const {
    return settings::read(settings::httpPort);
}

void HomePlaceholderModel::reload() {
    reloadAccount();
    reloadForwards();
}

void HomePlaceholderModel::reloadAccount() {
    auto& data = AppDataManager::shared();
    const bool signedIn = data.accessToken().has_value();
    QString account;
    if (auto user = data.user()) {
        // The email is preferred, then the username. With no user, or a user with neither, the
        // account is empty.
        account = QString::fromStdString(user->email.value_or(user->username.value_or("")));
    }
    // Skipping the signal on equal values avoids needless QML rebinding on repeated notifications.
    if (signedIn == signedIn_ && account == account_) return;
    signedIn_ = signedIn;
    account_ = account;
    emit accountChanged();
}

// The forward list is read off the interface thread; reads asked for while
// one runs are folded into one more. The reads have a thread of their own:
// in the shared pool they would wait behind forward requests that wait for
// the service, and an online change would reach the table that much later.
void HomePlaceholderModel::reloadForwards() {
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    // Created on the first call and never deleted, this pool is shared by every model. With one
    // thread, reads run strictly one after another.
    static QThreadPool* readers = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        return pool;
    }();
    // The model may be destroyed while a read runs. QPointer lets the queued result see that and
    // drop itself.
    QPointer<HomePlaceholderModel> self(this);
    readers->start([self] {
        const QString list = SZantaroCore::shared().getListForward();
        // Queued onto the application object, so applyForwards runs on the main thread and not on
        // the reader thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, list] {
                if (self) self->applyForwards(list);
            },
            Qt::QueuedConnection);
    });
}

void HomePlaceholderModel::applyForwards(const QString& list) {
    // reading_ is cleared first, so the rerun at the end of this method can start a new read.
    reading_ = false;
    auto forwards = models::ProxyForwardModel::decodeListFromString(list.toStdString());
    // A forward without an index has no port to show or sort by, so it is dropped.
    std::erase_if(forwards, [](const models::ProxyForwardModel& forward) { return !forward.index; });
    std::sort(forwards.begin(), forwards.end(), [](const auto& a, const auto& b) { return *a.index < *b.index; });
    const auto states = SZantaroState::shared().portStates();
    QVariantList rows;
    for (const auto& forward : forwards) {
        auto state = states.find(*forward.index);
        rows.append(QVariantMap{
            {QStringLiteral("port"), QVariant::fromValue(*forward.index)},
            {QStringLiteral("address"), displayAddress(forward.address.value_or(""))},
            {QStringLiteral("proxyId"), QString::fromStdString(forward.proxyId.value_or(""))},
            {QStringLiteral("city"), QString::fromStdString(forward.city.value_or(""))},
            {QStringLiteral("countryCode"), QString::fromStdString(forward.countryCode.value_or(""))},
            {QStringLiteral("online"), forward.isOnline.value_or(false)},
            {QStringLiteral("state"), state == states.end() ? QString() : stateText(state->second)},
        });
    }
    // QVariantList compares element by element, so an identical table emits nothing.
    if (rows != forwards_) {
        forwards_ = rows;
        emit forwardsChanged();
    }
    // The flag is cleared and, if a request came in during the read, exactly one more read starts.
    if (std::exchange(readAgain_, false)) reloadForwards();
}

}  // namespace zantaro::shell
