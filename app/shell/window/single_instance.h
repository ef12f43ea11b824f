// One application per user: the first launch holds the instance lock and
// listens on a local socket beside it; a later launch finds the lock held,
// asks the first over that socket to raise its window, and exits.
#pragma once

#include "instance_lock.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

namespace zantaro::shell {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // In the runtime folder by default.
    explicit SingleInstance(std::filesystem::path folder = platform::runtimeFolder(), QObject* parent = nullptr);

    // True when this process is the one to run: it holds the lock (or no lock
    // could be had, so nothing is known of another instance). False when
    // another instance runs; it has been asked to raise its window.
    bool claim();

signals:
    // Another launch asked for the window.
    void raiseRequested();

private:
    void handOver();
    void listen();
    void readRequest();

    std::filesystem::path folder_;
    std::unique_ptr<platform::InstanceLock> lock_;
    QLocalServer server_;
    QString socketPath_;
};

// Shows the main window in front, as a second launch asks.
void raiseMainWindow();

}  // namespace zantaro::shell
