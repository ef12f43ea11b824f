// A proxy row travels in a notification's information (the note popup's
// "proxyModel") as a QVariant holding the record itself; every part that
// puts it there or reads it declares the type through this one header.
#pragma once

#include "service/models/proxy_models.h"

#include <QMetaType>

Q_DECLARE_METATYPE(zantaro::models::ProxyModel)
