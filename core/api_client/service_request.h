// The request every call to the service starts from: the base URL and the
// headers the service expects on every route.
#pragma once

#include "api_client/http_client.h"

#include <string>

namespace zantaro::core::api {

HttpRequest makeServiceRequest(const char* method, const std::string& path, std::string body = {});

}  // namespace zantaro::core::api
