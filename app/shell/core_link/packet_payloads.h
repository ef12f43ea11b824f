// The records that travel in a "portStateUpdate" notification under "msg",
// made known to Qt's variants.
#pragma once

#include "service/models/forward_models.h"

#include <QMetaType>

Q_DECLARE_METATYPE(zantaro::models::PortStateUpdateObject)
Q_DECLARE_METATYPE(zantaro::models::PortOnLineUpdateObject)
Q_DECLARE_METATYPE(zantaro::models::ProxyError)
