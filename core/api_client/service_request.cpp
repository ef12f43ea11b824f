#include "api_client/service_request.h"

#include "settings.h"

namespace zantaro::core::api {

HttpRequest makeServiceRequest(const char* method, const std::string& path, std::string body) {
    auto& settings = Settings::instance();
    HttpRequest request;
    request.method = method;
    request.url = settings.serviceBaseUrl.get() + path;
    // The form content type goes on every request, also those without a form;
    // the device information header goes out in its canonical spelling.
    request.headers = {
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Authorization", "Bearer " + settings.accessToken.get()},
        {"Deviceinfo", settings.deviceInfo.get()},
    };
    request.body = std::move(body);
    return request;
}

}  // namespace zantaro::core::api
