#include "manifest_verifier.h"

#include "publisher_key.h"
#include "signed_manifest.h"

#include <QFile>

#include <filesystem>

namespace zantaro::update {

ManifestVerifier::ManifestVerifier() : ManifestVerifier(std::string(platform::PublisherPublicKey)) {}

ManifestVerifier::ManifestVerifier(std::string publicKey) : publicKey_(std::move(publicKey)) {}

Verification ManifestVerifier::verify(const QString& bundleFolder) {
    const std::filesystem::path folder(QFile::encodeName(bundleFolder).toStdString());
    const platform::ManifestResult checked = platform::verifyFolder(folder, publicKey_);
    if (!checked)
        return {
            QStringLiteral("the update is not signed by the publisher: %1").arg(QString::fromStdString(checked.error)),
            {}};
    return {};
}

}  // namespace zantaro::update
