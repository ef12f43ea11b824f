#include "manifest_verifier.h"

#include "publisher_key.h"
#include "signed_manifest.h"

#include <QFile>

#include <filesystem>
#include <utility>

namespace zantaro::update {

ManifestVerifier::ManifestVerifier() : ManifestVerifier(std::string(platform::PublisherPublicKey)) {}

ManifestVerifier::ManifestVerifier(std::string publicKey) : publicKey_(std::move(publicKey)) {}

Verification ManifestVerifier::verify(const QString& bundleFolder) {
    const std::filesystem::path folder(QFile::encodeName(bundleFolder).toStdString());
    const platform::ManifestResult checked = platform::verifyFolder(folder, publicKey_);
    if (checked) return {};
    const QString reason = QString::fromStdString(checked.error);
    return {QStringLiteral("the update failed its signature check: %1").arg(reason), {}};
}

}  // namespace zantaro::update
