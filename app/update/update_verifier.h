// The check an unpacked update must pass before it is handed to the updater:
// the folder against its signed manifest (paths, digests, modes). The
// application's shared services carry the manifest check; tests put their own in.
#pragma once

#include <QString>

namespace zantaro::update {

struct Verification {
    QString error;        // empty: the folder is what the publisher signed
    QString versionCode;  // the version the signed manifest names; an update without one is refused
};

class UpdateVerifier {
public:
    virtual ~UpdateVerifier() = default;
    // Called on a worker thread, one call at a time per update.
    virtual Verification verify(const QString& bundleFolder) = 0;
    // Why this check would refuse every bundle, so no update need start; "" when it can accept one.
    virtual QString refusesEverything() const { return {}; }
};

// The default of a services set made without one: accepts nothing, so an
// unchecked update can never reach the updater.
class RefusingVerifier : public UpdateVerifier {
public:
    Verification verify(const QString&) override { return {refusesEverything(), {}}; }
    QString refusesEverything() const override { return QStringLiteral("no update verifier is installed"); }
};

}  // namespace zantaro::update
