/*
 * Checks an unpacked bundle against a manifest signed with the publisher key and returns either
 * the manifest's version code as text or a refusal.
 */
#include "update/manifest_verifier.h"

#include "publisher_key.h"
#include "signed_manifest.h"

#include <QFile>

#include <filesystem>
#include <utility>

namespace zantaro::update {

// The default takes the key compiled into the program; an empty key makes every verify call
// refuse.
ManifestVerifier::ManifestVerifier() : ManifestVerifier(std::string(platform::PublisherPublicKey)) {}

ManifestVerifier::ManifestVerifier(std::string publicKey) : publicKey_(std::move(publicKey)) {}

QString ManifestVerifier::refusesEverything() const {
    if (!publicKey_.empty()) return {};
    return QStringLiteral("the update failed its signature check: ") +
           QString::fromLatin1(platform::NoPublisherKey.data(), static_cast<qsizetype>(platform::NoPublisherKey.size()));
}

Verification ManifestVerifier::verify(const QString& bundleFolder) {
    // The refusal comes before any file of the bundle is read.
    if (QString refusal = refusesEverything(); !refusal.isEmpty()) return {refusal, {}};
    const std::filesystem::path folder(QFile::encodeName(bundleFolder).toStdString());
    std::string error;
    const auto manifest = platform::verifiedManifest(folder, publicKey_, error);
    // Success is an empty error plus the version code as decimal text; failure carries the
    // verifier's message and no version.
    if (manifest) return {{}, QString::number(manifest->versionCode)};
    return {QStringLiteral("the update failed its signature check: %1").arg(QString::fromStdString(error)), {}};
}

}  // namespace zantaro::update
