#include "shell/core_link/socket_packet_handler.h"

#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/l10n.h"
#include "shell/base/main_thread.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/core_ports.h"
#include "shell/core_link/packet_payloads.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/settings_store.h"
#include "threads/executors.h"
#include "zantaro/ended_forwards.h"

#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace zantaro::shell {
namespace {

std::optional<QString> utf8Text(const QByteArray& payload) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(payload);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// A decimal integer as the core writes one: an optional sign, then digits
// only, within 64 bits.
std::optional<qint64> decimal(QStringView text) {
    QStringView digits = text;
    if (!digits.isEmpty() && (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-'))) {
        digits = digits.mid(1);
    }
    if (digits.isEmpty()) return std::nullopt;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Compares without an early exit, so the time taken tells nothing of how
// much of a guessed token was right.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
    const qsizetype length = std::max(a.size(), b.size());
    unsigned difference = a.size() == b.size() ? 0 : 1;
    for (qsizetype i = 0; i < length; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

QVariantMap portStateInfo(PacketType type, const QVariant& message) {
    QVariantMap info{{notification::key::type, QVariant::fromValue(type)}};
    if (message.isValid()) info.insert(notification::key::msg, message);
    return info;
}

}  // namespace

SocketPacketHandler& SocketPacketHandler::shared() {
    static auto* handler = new SocketPacketHandler;
    return *handler;
}

SocketPacketHandler::SocketPacketHandler() : token_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}

bool SocketPacketHandler::checkAuthToken(const QString& token) {
    console::debugLine(
        QStringLiteral("AUTH token %1 : %2").arg(console::maskSecret(token), console::maskSecret(token_)));
    return sameSecret(token.toUtf8(), token_.toUtf8());
}

void SocketPacketHandler::didAuthenticate(qintptr) {
    if (!linked_) {
        linked_ = true;
        // The core's link to the window, made at every start: no sign-in of
        // an account, and nothing the user acts on.
        console::debugLine(QStringLiteral("app channel: the core's link to the window is made"));
        return;
    }
    // Made again: what the core sent while the link was down is lost (but
    // for what it carries over). Every screen that shows the core's ports
    // reads them again, as after a restore, off the interface thread. The
    // core's own line says the link was made again.
    console::debugLine(QStringLiteral("app channel: the core's link to the window is made again; the window reads "
                                      "the core's forwards and ports again"));
    AppEvents::shared().postLater(notification::portStateUpdate, {{notification::key::msg, true}});
}

void SocketPacketHandler::handlePacket(const QByteArray& payload, PacketType type) {
    if (type == PacketType::RestoreCompleted) {
        restoreCompleted();
        return;
    }
    const auto text = utf8Text(payload);
    switch (type) {
        case PacketType::CreateListCompleted:
            // The list request ends even when its key does not decode.
            createListCompleted(text.value_or(QString()));
            return;
        case PacketType::HttpStartError:
            // The start that failed was the local API service's, which says
            // so itself: one report per failure.
            if (apiStartErrorsTold_()) return;
            showToast(L10n::Global::errorOccurredApiPort(), AppAlertType::Error);
            return;
        case PacketType::ApiState:
            // Where the local API stands, whoever changed it.
            if (apiStateFollower_) {
                const auto state = SZantaroCore::HttpState::fromJson(payload);
                runOnMainThread([follower = apiStateFollower_, state] { follower(state); });
            }
            return;
        case PacketType::Log:
            // A line to print, the service's message in it as it came: bytes
            // that are not UTF-8 show as U+FFFD, the rest escaped on the way out.
            log(text ? *text : QString::fromUtf8(payload));
            return;
        default:
            break;
    }
    if (!text) return;
    switch (type) {
        case PacketType::Update:
            update(*text);
            return;
        case PacketType::PortOnlineUpdate:
            portOnlineUpdate(*text);
            return;
        case PacketType::UpdateSetting:
            updateSetting(*text);
            return;
        case PacketType::MoveOutside:
            moveOutside(*text);
            return;
        case PacketType::ProxyError:
            proxyError(*text);
            return;
        default:
            return;  // auth and logout belong to the listener
    }
}

void SocketPacketHandler::update(const QString& text) {
    // An array (the core's answer to a request for every port) is no record.
    const auto model = models::ConnectProxyModel::decodeFromString(text.toStdString());
    if (!model) return;
    const auto record = models::PortStateUpdateObject::fromUpdate(*model);
    if (!record) return;
    // The core says the forward in its own line; the line per port is a trace.
    console::debugLine(QStringLiteral("Rev Update ID: %1 port %2")
                           .arg(QString::fromStdString(model->proxyId.value_or("")))
                           .arg(record->index));
    AppEvents::shared().postLater(notification::portStateUpdate,
                                  portStateInfo(PacketType::Update, QVariant::fromValue(*record)));
}

void SocketPacketHandler::createListCompleted(const QString& text) {
    AppEvents::shared().post(notification::portStateUpdate, portStateInfo(PacketType::CreateListCompleted, text));
}

void SocketPacketHandler::restoreCompleted() {
    AppEvents::shared().postLater(notification::portStateUpdate, portStateInfo(PacketType::RestoreCompleted, {}));
    // Never here on the interface thread: starting the API may first stop a
    // running one, which waits up to the core's stop deadline.
    if (startLocalApi_) startLocalApi_();
}

void SocketPacketHandler::portOnlineUpdate(const QString& text) {
    // The core sends the port alone, in decimal, after it has set the port's
    // online flag in its forward record; the flag is read from there. A
    // check of many ports sends many at once: they share one read of the
    // forward list, off the interface thread; ports that come while a read
    // runs wait for the next one, which begins after their packets.
    const auto port = decimal(text);
    if (!port) return;
    online_->waiting.push_back(*port);
    if (!online_->reading) readOnlineStates(online_);
}

void SocketPacketHandler::readOnlineStates(const std::shared_ptr<OnlineReads>& reads) {
    reads->reading = true;
    executors::shortJobs().start(
        [weak = std::weak_ptr<OnlineReads>(reads), ports = std::exchange(reads->waiting, {})] {
            std::map<qint64, bool> online;
            const QString list = SZantaroCore::shared().getListForward();
            for (const auto& forward : models::ProxyForwardModel::decodeListFromString(list.toStdString())) {
                if (forward.index) online.emplace(*forward.index, forward.isOnline.value_or(false));
            }
            runOnMainThread([weak, ports, online = std::move(online)] {
                const auto reads = weak.lock();
                if (!reads) return;
                for (qint64 port : ports) {
                    const auto found = online.find(port);
                    const models::PortOnLineUpdateObject record{port, found != online.end() && found->second};
                    AppEvents::shared().postLater(notification::portStateUpdate,
                                                  portStateInfo(PacketType::PortOnlineUpdate, QVariant::fromValue(record)));
                }
                reads->reading = false;
                if (!reads->waiting.empty()) readOnlineStates(reads);
            });
        });
}

void SocketPacketHandler::updateSetting(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2) return;
    settings::write(settings::startPort, decimal(parts[0]).value_or(0));
    settings::write(settings::limitPort, decimal(parts[1]).value_or(0));
    AppEvents::shared().post(notification::portStateUpdate);
}

void SocketPacketHandler::moveOutside(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2) return;
    const auto first = decimal(parts[0]);
    const auto count = decimal(parts[1]);
    if (!first || !count) return;
    moveLinkOutside({*first, *count});
}

void SocketPacketHandler::proxyError(const QString& text) {
    const auto error = models::ProxyError::fromPacketText(text.toStdString());
    if (!error) return;
    if (error->id == zantaro::channel::kEndedForwardsKey) {
        forwardsEnded(QString::fromStdString(error->message));
        return;
    }
    AppEvents::shared().post(notification::portStateUpdate,
                             portStateInfo(PacketType::ProxyError, QVariant::fromValue(*error)));
}

// A forward took an upstream proxy that older forwards carried, and the core
// ended those (a proxy is forwarded on one port only): the user hears which
// ports ended and where their proxies went, as news, since nothing failed,
// and the port table is read again.
void SocketPacketHandler::forwardsEnded(const QString& which) {
    // The core's own line said it.
    showToast(QStringLiteral("Older forwards of the same proxies ended: ") + which, AppAlertType::Info);
    AppEvents::shared().post(QString::fromLatin1(notification::portStateUpdate),
                             {{QString::fromLatin1(notification::key::msg), true},
                              {QString::fromLatin1(notification::key::endedForwards), which}});
}

void SocketPacketHandler::log(const QString& text) {
    console::printLine(text);
    console::systemLog(text);
}

}  // namespace zantaro::shell
