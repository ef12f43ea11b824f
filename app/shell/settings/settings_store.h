// The settings file: $XDG_CONFIG_HOME/Zantaro/Zantaro.conf, readable by the
// user alone. Every value is read afresh and every write reaches the disk
// before the call returns, so any thread may read or write at any time.
#pragma once

#include "shell/settings/settings_keys.h"

#include <QString>

namespace zantaro::shell::settings {

QString filePath();

// Each read takes the value from the file as its declaration says: the
// default for a missing key or an unusable value, a number within its bounds.
// Writes store the value as given.
qint64 read(IntegerSetting setting);
bool read(BoolSetting setting);
QString read(TextSetting setting);

void write(IntegerSetting setting, qint64 value);
void write(BoolSetting setting, bool value);
void write(TextSetting setting, const QString& value);
void remove(const char* key);

}  // namespace zantaro::shell::settings
