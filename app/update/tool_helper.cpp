/*
 * Talks to the privileged updater over a local socket on behalf of a delegate. send frames each
 * request and queues it. helperConnection opens the socket only after serverIsTrusted checks the
 * socket file's owner, and onConnected flushes the queue only when the peer's credentials match
 * that same owner. Replies pass through the FrameReader into handle, which resolves the pending
 * wait: a version check ends in its completion callback, an install in need-exit or an ERROR
 * message to the delegate. Every connection failure goes through onConnectionEnded, which drops
 * the connection and fails whatever was waiting.
 */
#include "update/tool_helper.h"

#include "unix_socket.h"

#include "shell/base/console.h"

#include <sys/stat.h>

namespace zantaro::update {

namespace helper = platform::helper;

ToolHelper::ToolHelper(HelperEndpoint endpoint, ToolHelperDelegate* delegate, QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)), delegate_(delegate) {
    // Two separate single-shot timers, one for each kind of wait.
    timmerProcess_.setSingleShot(true);
    installTimer_.setSingleShot(true);
    connect(&timmerProcess_, &QTimer::timeout, this, &ToolHelper::onTimeoutProcess);
    connect(&installTimer_, &QTimer::timeout, this, &ToolHelper::onInstallTimeout);
}

ToolHelper::~ToolHelper() {
    waiting_ = Waiting::Nothing;
    invalidateConnection();
}

void ToolHelper::checkHelperVersion(const HelperIdentity& expected, std::function<void(bool)> completion) {
    // A check that is still waiting ends as not current before the new one takes over the
    // completion slot.
    if (waiting_ == Waiting::Version) finishVersionCheck(false);
    // Without a version and a digest there is nothing to compare, so the check fails without
    // contacting the updater.
    if (expected.version.isEmpty() || expected.digest.isEmpty()) {
        completion(false);
        return;
    }
    expected_ = expected;
    versionCompletion_ = std::move(completion);
    waiting_ = Waiting::Version;
    timmerProcess_.start(endpoint_.versionLimit);
    send(helper::HelperRequest{});
}

void ToolHelper::installToPath(const QString& from, const QString& to) {
    // Sets the wait to Install whatever was pending; the install limit starts before the request
    // is sent.
    waiting_ = Waiting::Install;
    installTimer_.start(endpoint_.installLimit);
    send({helper::HelperRequest::Kind::InstallToPath, from.toStdString(), to.toStdString()});
}

void ToolHelper::invalidateConnection() {
    // Resets all per-connection state (trust, unsent bytes, any partial frame) so the next
    // connection starts clean.
    if (!currentHelperConnection_) return;
    QLocalSocket* connection = currentHelperConnection_;
    currentHelperConnection_ = nullptr;
    trusted_ = false;
    queued_.clear();
    reader_ = helper::FrameReader{};
    // Its last signals must not reach a helper that has moved on.
    disconnect(connection, nullptr, this, nullptr);
    // abort closes at once without flushing; deleteLater because this may run inside one of the
    // socket's own signal handlers.
    connection->abort();
    connection->deleteLater();
}

void ToolHelper::onTimeoutProcess() {
    // Only a version check still waiting is cut; a later request on another
    // connection is none of this timer's business.
    if (waiting_ == Waiting::Version) onConnectionEnded(QStringLiteral("the updater did not answer in time"));
}

void ToolHelper::onInstallTimeout() {
    if (waiting_ != Waiting::Install) return;
    shell::console::printLine(QStringLiteral("[Updater] no answer to the install request in time"));
    invalidateConnection();
    failInstall(QStringLiteral("NO_ANSWER"));
}

void ToolHelper::send(const helper::HelperRequest& request) {
    // Queued first: the connection may come up (and be checked) at once.
    queued_ += helper::encodeFrame(helper::encodeRequest(request));
    QLocalSocket* connection = helperConnection();
    // Bytes go out now only on a connection that is already trusted; otherwise they wait for
    // onConnected.
    if (connection && trusted_) {
        connection->write(queued_.data(), static_cast<qint64>(queued_.size()));
        queued_.clear();
    }
}

QLocalSocket* ToolHelper::helperConnection() {
    if (currentHelperConnection_) return currentHelperConnection_;
    // A missing or wrongly owned socket file fails the pending wait at once, and no connection is
    // made.
    if (QString why; !serverIsTrusted(why)) {
        onConnectionEnded(why);
        return nullptr;
    }
    auto* connection = new QLocalSocket(this);
    currentHelperConnection_ = connection;
    connect(connection, &QLocalSocket::connected, this, &ToolHelper::onConnected);
    connect(connection, &QLocalSocket::readyRead, this, &ToolHelper::onReadyRead);
    connect(connection, &QLocalSocket::disconnected, this,
            [this] { onConnectionEnded(QStringLiteral("the updater closed the connection")); });
    // The socket is captured to read its error text; invalidateConnection removes this handler
    // before the socket is deleted.
    connect(connection, &QLocalSocket::errorOccurred, this, [this, connection](QLocalSocket::LocalSocketError) {
        onConnectionEnded(QStringLiteral("the updater's socket: ") + connection->errorString());
    });
    // The member and handlers are set up before connecting, so a connection that comes up during
    // connectToServer already finds them in place.
    connection->connectToServer(endpoint_.socketPath);
    return currentHelperConnection_;
}

bool ToolHelper::serverIsTrusted(QString& why) const {
    struct stat socketFile {};
    const QByteArray path = endpoint_.socketPath.toLocal8Bit();
    // lstat so a link at the socket path is refused instead of followed.
    if (::lstat(path.constData(), &socketFile) != 0 || !S_ISSOCK(socketFile.st_mode)) {
        why = QStringLiteral("no updater socket at ") + endpoint_.socketPath;
        return false;
    }
    if (socketFile.st_uid != endpoint_.owner) {
        why = QStringLiteral("the updater socket %1 belongs to uid %2, not %3")
                  .arg(endpoint_.socketPath)
                  .arg(socketFile.st_uid)
                  .arg(endpoint_.owner);
        return false;
    }
    return true;
}

void ToolHelper::onConnected() {
    QLocalSocket* connection = currentHelperConnection_;
    if (!connection) return;
    // The file's owner says who made the socket; the kernel says who listens on it now.
    const auto server = platform::peerCredentials(static_cast<int>(connection->socketDescriptor()));
    // Credentials that cannot be read are refused just like a wrong uid.
    if (!server || server->uid != endpoint_.owner) {
        onConnectionEnded(server ? QStringLiteral("the updater socket is served by uid %1").arg(server->uid)
                                 : QStringLiteral("the updater socket's server is unknown"));
        return;
    }
    trusted_ = true;
    if (!queued_.empty()) {
        connection->write(queued_.data(), static_cast<qint64>(queued_.size()));
        queued_.clear();
    }
}

void ToolHelper::onReadyRead() {
    QLocalSocket* connection = currentHelperConnection_;
    // Bytes that arrive before the peer is confirmed are left unread.
    if (!connection || !trusted_) return;
    const QByteArray bytes = connection->readAll();
    reader_.append(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    std::string payload;
    // A message may close the connection; what is left of its bytes goes with it.
    while (currentHelperConnection_ == connection) {
        const auto status = reader_.next(payload);
        if (status == helper::FrameReader::Status::NeedMore) return;
        const auto message =
            status == helper::FrameReader::Status::Frame ? helper::parseMessage(payload) : std::nullopt;
        if (!message) {
            onConnectionEnded(QStringLiteral("the updater sent a malformed message"));
            return;
        }
        handle(*message);
    }
}

void ToolHelper::handle(const helper::AppMessage& message) {
    using Kind = helper::AppMessage::Kind;
    switch (message.kind) {
    case Kind::Version:
        // A version reply counts only while a check is waiting, and it is current only when both
        // the version text and the digest match the expected identity exactly.
        if (waiting_ == Waiting::Version)
            finishVersionCheck(QString::fromStdString(message.text) == expected_.version &&
                               QString::fromStdString(message.digest) == expected_.digest);
        return;
    case Kind::NeedExitApp:
        if (waiting_ != Waiting::Install) return;
        waiting_ = Waiting::Nothing;
        installTimer_.stop();
        // Our end closes first: the updater swaps once the last connection is gone.
        invalidateConnection();
        // The delegate hears of need-exit on a later turn of the event loop, after this read
        // handler has returned.
        QTimer::singleShot(0, this, [this] {
            if (delegate_) delegate_->onHelperNeedExit();
        });
        return;
    case Kind::Message:
        // During an install an ERROR ends it through failInstall; any other message goes to the
        // delegate unchanged.
        if (waiting_ == Waiting::Install && message.type == "ERROR") {
            failInstall(QString::fromStdString(message.text));
            return;
        }
        if (delegate_) delegate_->onHelperMessage(QString::fromStdString(message.type), QString::fromStdString(message.text));
        return;
    case Kind::LogStdOut:
    // Log lines from the updater are dropped.
    case Kind::LogStdErr: return;
    }
}

void ToolHelper::onConnectionEnded(const QString& reason) {
    // Trust is read before invalidateConnection clears it: an install whose bytes went out on a
    // trusted connection fails as CLOSED, and one never sent fails as NOT_DELIVERED.
    const bool delivered = trusted_;
    shell::console::printLine(QStringLiteral("[Updater] ") + reason);
    invalidateConnection();
    switch (waiting_) {
    case Waiting::Version: finishVersionCheck(false); return;
    case Waiting::Install: failInstall(delivered ? QStringLiteral("CLOSED") : QStringLiteral("NOT_DELIVERED")); return;
    case Waiting::Nothing: return;
    }
}

void ToolHelper::finishVersionCheck(bool isHelperCurrent) {
    // Every ending stops the time limit, the failed ones too.
    timmerProcess_.stop();
    waiting_ = Waiting::Nothing;
    // Moved out and cleared before the call, so a completion that starts another check keeps the
    // callback it sets.
    auto completion = std::move(versionCompletion_);
    versionCompletion_ = nullptr;
    if (completion) completion(isHelperCurrent);
}

// Failures reach the delegate as ERROR messages, in the same shape as errors the updater sends
// itself.
void ToolHelper::failInstall(const QString& message) {
    installTimer_.stop();
    waiting_ = Waiting::Nothing;
    if (delegate_) delegate_->onHelperMessage(QStringLiteral("ERROR"), message);
}

}  // namespace zantaro::update
