// The busy-port confirmation behind the popup: which program holds the port
// (its name and PID) and, once the user agrees, ending it. Looking up and
// ending run on a worker thread; the outcome comes back on the main thread.
// This process is never a target.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace zantaro::home {

// The port tools the confirmation uses; the core's by default.
struct PortTools {
    std::function<int64_t(int64_t port)> pidByPort;
    std::function<void(int64_t port)> killPort;
    int64_t ownPid = 0;

    static PortTools core();
};

// The program's name as the system lists it (/proc/PID/comm), or empty.
QString programName(int64_t pid);

class BusyPortModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the main window's model")

    Q_PROPERTY(qint64 port READ port NOTIFY changed)
    // Who holds the port, in words, once the lookup has answered.
    Q_PROPERTY(QString holderText READ holderText NOTIFY changed)
    // A program other than this one holds the port: "Yes" may end it.
    Q_PROPERTY(bool canEnd READ canEnd NOTIFY changed)
    // A lookup or an ending is under way.
    Q_PROPERTY(bool working READ working NOTIFY changed)

public:
    explicit BusyPortModel(PortTools tools, QObject* parent = nullptr);

    qint64 port() const { return port_; }
    QString holderText() const { return holderText_; }
    bool canEnd() const { return pid_ > 0 && pid_ != tools_.ownPid && !working_; }
    bool working() const { return working_; }

    // Finds who holds `port`; the text says so when the answer comes.
    void inspect(int64_t port);
    // Ends the holder found by `inspect`; `finished` tells how it went. A
    // refusal (no holder, this process) finishes at once with the reason.
    Q_INVOKABLE void confirm();

signals:
    void changed();
    void finished(bool freed, const QString& message);

private:
    void onInspected(uint64_t generation, int64_t pid, const QString& name);
    void onEnded(int64_t stillHeldBy);
    QString holderName() const;

    PortTools tools_;
    int64_t port_ = 0;
    int64_t pid_ = 0;
    QString name_;
    QString holderText_;
    bool working_ = false;
    uint64_t generation_ = 0;
};

}  // namespace zantaro::home
