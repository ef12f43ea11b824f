// The endpoints of the local HTTP API.
#pragma once

#include "api_server/routes.h"

namespace zantaro::core::api_server {

Routes endpointRoutes();

}  // namespace zantaro::core::api_server
