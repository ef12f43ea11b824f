// The application's end of the link to the privileged updater: one Unix
// socket connection at a time to a socket that root owns, whose server must
// be root as the kernel saw it connect. It asks the updater's version (is
// the installed updater the one this install folder carries?) and sends the
// install request, whose answer reaches the delegate. Everything happens on
// the interface thread; no call blocks.
#pragma once

#include "helper_protocol.h"

#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

#include <sys/types.h>

namespace zantaro::update {

// Where the updater listens and who must own it.
struct HelperEndpoint {
    QString socketPath = QStringLiteral("/run/zantaro-updater.sock");
    uid_t owner = 0;  // root; tests that run their own updater name themselves
    // A version check without an answer by then counts as "not current".
    std::chrono::milliseconds versionLimit{5000};
    // An install request without a need-exit or an error by then has failed;
    // the updater copies and verifies the whole bundle before it answers.
    std::chrono::milliseconds installLimit{120000};
};

// What a current updater answers: the version built from this tree and the
// digest of the updater file in the running install folder.
struct HelperIdentity {
    QString version;
    QString digest;
};

class ToolHelperDelegate {
public:
    virtual ~ToolHelperDelegate() = default;
    // The updater took the bundle; the connection is already closed.
    virtual void onHelperNeedExit() = 0;
    // The updater's messages ("ERROR" with "URL", "READ_ONLY", ...), and the
    // client's own "ERROR" when an install request could not be delivered
    // ("NOT_DELIVERED"), the connection ended ("CLOSED") or no answer came
    // in time ("NO_ANSWER").
    virtual void onHelperMessage(const QString& type, const QString& message) = 0;
};

class ToolHelper : public QObject {
    Q_OBJECT

public:
    explicit ToolHelper(HelperEndpoint endpoint, ToolHelperDelegate* delegate = nullptr, QObject* parent = nullptr);
    ~ToolHelper() override;

    void setDelegate(ToolHelperDelegate* delegate) { delegate_ = delegate; }

    // Calls `completion` once with true only when the updater answers with
    // exactly `expected` (version and digest). Without an expected version
    // it is false at once; a refused or broken connection, a foreign server
    // or no answer within the limit is false too.
    void checkHelperVersion(const HelperIdentity& expected, std::function<void(bool isHelperCurrent)> completion);
    // Asks the updater to put `from` in the place of `to`; the answer goes to
    // the delegate.
    void installToPath(const QString& from, const QString& to);
    // Closes the current connection; the next request makes a new one.
    void invalidateConnection();

    bool hasConnection() const { return currentHelperConnection_ != nullptr; }
    bool versionTimerActive() const { return timmerProcess_.isActive(); }

private:
    enum class Waiting { Nothing, Version, Install };

    void onTimeoutProcess();
    void onInstallTimeout();
    QLocalSocket* helperConnection();
    void onConnected();
    void onReadyRead();
    void onConnectionEnded(const QString& reason);
    void handle(const platform::helper::AppMessage& message);
    bool serverIsTrusted(QString& why) const;
    void send(const platform::helper::HelperRequest& request);
    void finishVersionCheck(bool isHelperCurrent);
    void failInstall(const QString& message);

    HelperEndpoint endpoint_;
    ToolHelperDelegate* delegate_;
    QTimer timmerProcess_;  // the version check's time limit
    QTimer installTimer_;   // the install request's time limit
    QLocalSocket* currentHelperConnection_ = nullptr;
    bool trusted_ = false;
    platform::helper::FrameReader reader_;
    std::string queued_;  // requests written once the server is checked
    Waiting waiting_ = Waiting::Nothing;
    HelperIdentity expected_;
    std::function<void(bool)> versionCompletion_;
};

}  // namespace zantaro::update
