// A proxy row travels in a notification's information (the note popup's
// "proxyModel") as a QVariant holding the record itself.
#pragma once

#include "models/proxy_models.h"

#include <QMetaType>

Q_DECLARE_METATYPE(zantaro::models::ProxyModel)
