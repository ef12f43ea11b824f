#include "kept_forwards.h"

#include "console.h"
#include "private_file.h"
#include "settings_store.h"

#include <cstdio>

namespace zantaro::shell::kept_forwards {
namespace {

std::filesystem::path keptPath(const QString& dataFile) {
    return std::filesystem::path((dataFile + QStringLiteral(".kept")).toStdString());
}

}  // namespace

QString ownerKey(const models::AuthUser& user) {
    if (user.id) return QStringLiteral("id:%1").arg(*user.id);
    if (user.email && !user.email->empty()) return QStringLiteral("email:") + QString::fromStdString(*user.email);
    return {};
}

void keep(const QString& dataFile, const QString& owner) {
    if (owner.isEmpty()) return;
    const auto saved = platform::readWholeFile(std::filesystem::path(dataFile.toStdString()));
    if (!saved) return;
    if (!platform::writePrivateFile(keptPath(dataFile), *saved)) {
        console::printLine(QStringLiteral("The forwards of the expired session could not be kept"));
        return;
    }
    settings::write(settings::keptForwardsOwner, owner);
}

bool takeBack(const QString& dataFile, const QString& owner) {
    if (owner.isEmpty() || settings::read(settings::keptForwardsOwner) != owner) return false;
    const auto kept = keptPath(dataFile);
    if (std::rename(kept.c_str(), dataFile.toStdString().c_str()) != 0) return false;
    settings::write(settings::keptForwardsOwner, QString());
    return true;
}

}  // namespace zantaro::shell::kept_forwards
