/*
 * Reads and writes the settings file in INI form through QSettings, opening it afresh for every
 * call. Reads turn the stored value into what its declaration says: an integer is parsed and
 * passed through readsAs, and a text falls back when it is empty or, with choices, not among them.
 * Every write and removal goes through change, which sets the file's mode to 0600 before QSettings
 * touches it and again after the sync.
 */
#include "shell/settings/settings_store.h"

#include "app_folders.h"

#include <QSettings>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::shell::settings {
namespace {

QVariant value(const char* key) {
    QSettings file(filePath(), QSettings::IniFormat);
    return file.value(QLatin1String(key));
}

// The file is made 0600 before anything is written to it, so its contents
// are never readable by others, also not for a moment.
template <typename Change>
void change(Change&& apply) {
    const auto folder = platform::configFolder();
    platform::ensurePrivateFolder(folder);
    const QByteArray path = filePath().toLocal8Bit();
    // Creating the file here lets the mode be set before any content exists; open leaves an
    // existing file's mode as it was, so the chmod below is needed either way.
    if (int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    ::chmod(path.constData(), 0600);

    QSettings file(filePath(), QSettings::IniFormat);
    apply(file);
    file.sync();
    ::chmod(path.constData(), 0600);
}

}  // namespace

QString filePath() {
    return QString::fromStdString((platform::configFolder() / "Zantaro.conf").string());
}

qint64 read(IntegerSetting setting) {
    bool ok = false;
    const qint64 stored = value(setting.key).toLongLong(&ok);
    // A value that does not parse reads as the fallback, as does a stored 0; for startPort, a
    // stored 70000 reads as 65535 and "abc" reads as 60000.
    return ok ? setting.readsAs(stored) : setting.fallback;
}

bool read(BoolSetting setting) {
    // A missing key gives an invalid QVariant, which reads as false.
    return value(setting.key).toBool();
}

QString read(TextSetting setting) {
    const QString stored = value(setting.key).toString();
    if (setting.choices.empty()) return stored.isEmpty() ? QString::fromUtf8(setting.fallback) : stored;
    // For serverTech, a stored "ftp" reads as "sock".
    const bool chosen = std::ranges::any_of(setting.choices, [&](const char* choice) { return stored == QLatin1String(choice); });
    return chosen ? stored : QString::fromUtf8(setting.fallback);
}

void write(IntegerSetting setting, qint64 value) {
    change([&](QSettings& file) { file.setValue(QLatin1String(setting.key), value); });
}

void write(BoolSetting setting, bool value) {
    change([&](QSettings& file) { file.setValue(QLatin1String(setting.key), value); });
}

void write(TextSetting setting, const QString& value) {
    change([&](QSettings& file) { file.setValue(QLatin1String(setting.key), value); });
}

void remove(const char* key) {
    change([&](QSettings& file) { file.remove(QLatin1String(key)); });
}

}  // namespace zantaro::shell::settings
