// The application's side of the privileged updater: make sure the updater is
// installed and current, then ask it to install a verified bundle over the
// running one. The application's shared services carry the updater client
// (helper_hand_over.h); tests put their own in. Every callback runs on the
// interface thread.
#pragma once

#include <QString>

#include <functional>

namespace zantaro::update {

struct InstallAnswer {
    bool needExit = false;  // the updater took the bundle: quit so it can swap it in
    QString errorType;      // otherwise what it refused ("ERROR", ...)
    QString message;        // and why ("URL", "READ_ONLY", "WRITE_FAILED", ...)
};

class UpdateHandOver {
public:
    virtual ~UpdateHandOver() = default;
    // Installs or replaces the updater when it is missing or of another
    // version; `done` gets "" when it is ready, else why not.
    virtual void prepareUpdater(std::function<void(const QString& error)> done) = 0;
    // `answer` is called once.
    virtual void requestInstall(const QString& bundleFolder, std::function<void(const InstallAnswer&)> answer) = 0;
    // Why this copy cannot update itself at all (a build tree, a copy
    // installed without its updater), in words for the user; empty when it
    // can. Nothing is offered that cannot work.
    virtual QString cannotUpdateReason() { return {}; }
};

// The default of a services set made without a hand-over: every request
// fails, so the road ends in the failure popup instead of waiting forever.
class UnavailableHandOver : public UpdateHandOver {
public:
    void prepareUpdater(std::function<void(const QString&)> done) override {
        done(QStringLiteral("the updater is not available"));
    }
    void requestInstall(const QString&, std::function<void(const InstallAnswer&)> answer) override {
        answer({false, QStringLiteral("ERROR"), QStringLiteral("UNAVAILABLE")});
    }
    QString cannotUpdateReason() override { return QStringLiteral("the updater is not available"); }
};

}  // namespace zantaro::update
