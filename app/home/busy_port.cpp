#include "busy_port.h"

#include "szantaro_core.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

namespace zantaro::home {
namespace {

// Runs `work` on the pool and `done` with its result on the main thread,
// unless `owner` has gone by then.
template <class Work, class Done>
void offMainThread(QObject* owner, Work work, Done done) {
    QPointer<QObject> guard(owner);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

PortTools PortTools::core() {
    auto& core = shell::SZantaroCore::shared();
    return {[&core](int64_t port) { return core.pidByPort(port); },
            [&core](int64_t port) { core.killPort(port); }, QCoreApplication::applicationPid()};
}

QString programName(int64_t pid) {
    if (pid <= 0) return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(comm.read(64)).trimmed();
}

BusyPortModel::BusyPortModel(PortTools tools, QObject* parent) : QObject(parent), tools_(std::move(tools)) {}

void BusyPortModel::inspect(int64_t port) {
    port_ = port;
    pid_ = 0;
    name_.clear();
    holderText_.clear();
    working_ = true;
    const uint64_t generation = ++generation_;
    emit changed();
    auto lookup = tools_.pidByPort;
    offMainThread(
        this,
        [lookup, port] {
            const int64_t pid = lookup(port);
            return std::make_pair(pid, programName(pid));
        },
        [this, generation](std::pair<int64_t, QString> found) { onInspected(generation, found.first, found.second); });
}

void BusyPortModel::onInspected(uint64_t generation, int64_t pid, const QString& name) {
    if (generation != generation_) return;
    pid_ = pid;
    name_ = name;
    working_ = false;
    if (pid <= 0) {
        holderText_ = QStringLiteral("No single program could be found listening on port %1.").arg(port_);
    } else if (pid == tools_.ownPid) {
        holderText_ = QStringLiteral("Port %1 is used by this application itself; it cannot be ended here.").arg(port_);
    } else {
        holderText_ = QStringLiteral("Port %1 is used by %2.").arg(port_).arg(holderName());
    }
    emit changed();
}

QString BusyPortModel::holderName() const {
    const QString name = name_.isEmpty() ? QStringLiteral("an unknown program") : name_;
    return QStringLiteral("%1 (PID %2)").arg(name).arg(pid_);
}

void BusyPortModel::confirm() {
    if (working_) return;
    if (!canEnd()) {
        emit finished(false, holderText_.isEmpty()
                                 ? QStringLiteral("Port %1 was not freed.").arg(port_)
                                 : holderText_);
        return;
    }
    working_ = true;
    ++generation_;
    emit changed();
    auto kill = tools_.killPort;
    auto lookup = tools_.pidByPort;
    const int64_t port = port_;
    offMainThread(
        this,
        [kill, lookup, port] {
            kill(port);
            return lookup(port);
        },
        [this](int64_t stillHeldBy) { onEnded(stillHeldBy); });
}

void BusyPortModel::onEnded(int64_t stillHeldBy) {
    working_ = false;
    emit changed();
    if (stillHeldBy == 0) {
        emit finished(true, QStringLiteral("%1 was ended; port %2 is free.").arg(holderName()).arg(port_));
    } else {
        emit finished(false, QStringLiteral("%1 could not be ended; port %2 is still in use.").arg(holderName()).arg(port_));
    }
}

}  // namespace zantaro::home
