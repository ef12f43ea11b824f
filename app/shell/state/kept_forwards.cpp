#include "shell/state/kept_forwards.h"

#include "private_file.h"
#include "shell/base/console.h"
#include "shell/settings/settings_store.h"

#include <QCryptographicHash>

#include <system_error>

namespace zantaro::shell::kept_forwards {
namespace {

namespace fs = std::filesystem;

// The copies the core keeps beside its data file.
constexpr const char* kCopies[] = {".back", ".rejected"};

// The data file holds at least one forward: the empty list is "null".
constexpr size_t kEmptyListSize = 4;

fs::path withSuffix(const fs::path& file, const char* suffix) {
    return fs::path(file.string() + suffix);
}

bool present(const fs::path& file) {
    std::error_code error;
    return fs::symlink_status(file, error).type() != fs::file_type::not_found && !error;
}

// `from` moves to `to`; with no `from`, `to` goes, so that what lies at `to`
// came from where `from` lies.
void moveReplacing(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (present(from)) {
        fs::rename(from, to, error);
    } else {
        fs::remove(to, error);
    }
}

void removeWithCopies(const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
    for (const char* copy : kCopies) fs::remove(withSuffix(file, copy), error);
}

// An earlier version kept one data file, for whichever account's session
// expired last, and named its owner in the settings: it gets that owner's
// name, as every kept file has now.
void nameSingleKeptFile(const QString& dataFile) {
    const QString owner = settings::read(settings::keptForwardsOwner);
    if (owner.isEmpty()) return;
    const fs::path single = dataFile.toStdString() + ".kept";
    std::error_code error;
    if (present(single)) fs::rename(single, keptFile(dataFile, owner), error);
    if (!error) settings::write(settings::keptForwardsOwner, QString());
}

}  // namespace

QString ownerKey(const models::AuthUser& user) {
    if (user.id) return QStringLiteral("id:%1").arg(*user.id);
    if (user.email && !user.email->empty()) return QStringLiteral("email:") + QString::fromStdString(*user.email);
    return {};
}

fs::path keptFile(const QString& dataFile, const QString& owner) {
    // A digest, not the key itself: an e-mail address makes no safe file name.
    const QByteArray digest = QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return fs::path((dataFile + QStringLiteral(".kept-") + QString::fromLatin1(digest)).toStdString());
}

Keeping keep(const QString& dataFile, const QString& owner) {
    nameSingleKeptFile(dataFile);
    if (owner.isEmpty()) {
        console::printLine(
            QStringLiteral("The forwards of the expired session could not be kept: the account's record names no id "
                           "or e-mail"));
        return Keeping::NoOwner;
    }
    const fs::path data = dataFile.toStdString();
    const auto saved = platform::readWholeFile(data);
    // Without a forward in the data file, what was kept for the account
    // before (a session that ended before it was taken back) stays.
    if (!saved || saved->size() <= kEmptyListSize) return Keeping::NothingToKeep;
    const fs::path kept = keptFile(dataFile, owner);
    if (!platform::writePrivateFile(kept, *saved)) {
        console::printLine(QStringLiteral("The forwards of the expired session could not be kept: cannot write ") +
                           QString::fromStdString(kept.string()));
        return Keeping::Failed;
    }
    for (const char* copy : kCopies) moveReplacing(withSuffix(data, copy), withSuffix(kept, copy));
    return Keeping::Kept;
}

void dropCopies(const QString& dataFile) {
    const fs::path data = dataFile.toStdString();
    std::error_code error;
    for (const char* copy : kCopies) fs::remove(withSuffix(data, copy), error);
}

void forget(const QString& dataFile, const QString& owner) {
    nameSingleKeptFile(dataFile);
    if (!owner.isEmpty()) removeWithCopies(keptFile(dataFile, owner));
}

bool anyKept(const QString& dataFile) {
    const fs::path data = dataFile.toStdString();
    const std::string kept = data.filename().string() + ".kept";
    std::error_code error;
    for (fs::directory_iterator it(data.parent_path(), error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind(kept, 0) == 0) return true;
    }
    return false;
}

bool takeBack(const QString& dataFile, const QString& owner) {
    nameSingleKeptFile(dataFile);
    if (owner.isEmpty()) return false;
    const fs::path kept = keptFile(dataFile, owner);
    if (!present(kept)) return false;
    const fs::path data = dataFile.toStdString();
    for (const char* copy : kCopies) moveReplacing(withSuffix(kept, copy), withSuffix(data, copy));
    std::error_code error;
    fs::rename(kept, data, error);
    return !error;
}

}  // namespace zantaro::shell::kept_forwards
