// The update check the application runs: the unpacked bundle must match a
// manifest signed by the publisher's key, and that manifest names the
// bundle's version, which the road compares with the running build.
#pragma once

#include "update/update_verifier.h"

#include <string>

namespace zantaro::update {

class ManifestVerifier : public UpdateVerifier {
public:
    // `publicKey`: 64 hexadecimal digits or a PEM public key; the key built
    // into the program (possibly none) unless a test brings its own.
    ManifestVerifier();
    explicit ManifestVerifier(std::string publicKey);

    Verification verify(const QString& bundleFolder) override;
    // A verifier without a key (a build whose publisher set none) refuses all.
    QString refusesEverything() const override;

private:
    std::string publicKey_;
};

}  // namespace zantaro::update
