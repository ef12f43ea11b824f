/*
 * Keeps one running instance per folder. claim tries the instance lock: the holder removes any
 * stale socket and listens beside the lock, while a later launch writes the raise request to that
 * socket and reports that it is already running. Incoming connections are read by readRequest,
 * which emits raiseRequested for an exact request. raiseMainWindow is what a listener would do on
 * that signal.
 */
#include "shell/window/single_instance.h"

#include "shell/base/console.h"
#include "shell/window/window_mgr.h"

#include <QLocalSocket>

#include <string_view>

namespace zantaro::shell {
namespace {

constexpr std::string_view kRaiseRequest = "raise\n";
constexpr int kHandOverWaitMs = 2000;

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, QObject* parent)
    : QObject(parent),
      folder_(std::move(folder)),
      socketPath_(QString::fromStdString((folder_ / "zantaro.sock").string())) {
    // Connected before listen can run, so no connection arrives unhandled.
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::readRequest);
}

bool SingleInstance::claim() {
    // The lock object is kept in a member, so the lock stays held for this object's life.
    lock_ = std::make_unique<platform::InstanceLock>(folder_ / "zantaro.lock");
    switch (lock_->state()) {
        case platform::InstanceLock::State::acquired:
            listen();
            return true;
        case platform::InstanceLock::State::heldElsewhere:
            handOver();
            return false;
        case platform::InstanceLock::State::failed:
            console::printLine(QStringLiteral("zantaro: the instance lock cannot be opened; running without it"));
            // Running without the lock also means nothing listens, so later launches cannot reach
            // this one.
            return true;
    }
    // Reached only for a state value outside the three cases.
    return true;
}

void SingleInstance::handOver() {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    // Each wait is at most two seconds. If the first instance does not answer in time, nothing is
    // sent.
    if (socket.waitForConnected(kHandOverWaitMs)) {
        socket.write(kRaiseRequest.data(), static_cast<qint64>(kRaiseRequest.size()));
        socket.waitForBytesWritten(kHandOverWaitMs);
        socket.disconnectFromServer();
    }
    console::printLine(QStringLiteral("zantaro: already running; its window was asked to come to the front"));
}

void SingleInstance::listen() {
    // A socket file left by a run that ended without cleaning up is stale: the
    // lock says no other instance runs.
    QLocalServer::removeServer(socketPath_);
    // Only the same user may connect to the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath_)) {
        console::printLine(QStringLiteral("zantaro: cannot listen for later launches: ") + server_.errorString());
    }
}

void SingleInstance::readRequest() {
    // Drains every pending connection. Each socket deletes itself once it disconnects.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const auto size = static_cast<qint64>(kRaiseRequest.size());
            // Waits for more data until the whole six-byte request is there.
            if (socket->bytesAvailable() < size) return;
            // The one short request is all a launch sends; nothing else is read.
            const QByteArray request = socket->read(size);
            // Any other six bytes are ignored, and the connection is closed either way.
            if (request == QByteArrayView(kRaiseRequest.data(), size)) emit raiseRequested();
            socket->disconnectFromServer();
        });
    }
}

void raiseMainWindow() {
    QQuickWindow* window = WindowMgr::shared().nsWindow();
    if (!window) return;
    console::printLine(QStringLiteral("[Window] raise for another launch"));
    // A minimized window must be restored. show alone would leave it minimized.
    if (window->windowState() & Qt::WindowMinimized) {
        window->showNormal();
    } else {
        window->show();
    }
    window->raise();
    window->requestActivate();
}

}  // namespace zantaro::shell
