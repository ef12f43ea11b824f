// A proxy row as QML reads it: a plain object whose absent fields are
// missing, never invented. Notifications between C++ parts carry the row
// itself ("proxyModel").
#pragma once

#include "service/models/proxy_models.h"
#include "shell/base/proxy_model_metatype.h"

#include <QVariantMap>

namespace zantaro::lists {

QVariantMap proxyRowVariant(const models::ProxyModel& row);

}  // namespace zantaro::lists
