// A model record as the JSON text that notifications and QML receive.
#pragma once

#include "service/models/json_writer.h"

#include <QString>

namespace zantaro::shell {

QString asJson(const auto& value) {
    return QString::fromStdString(models::encodeJsonText(value));
}

}  // namespace zantaro::shell
