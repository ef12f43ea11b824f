// The service's check of a signed-in request: "Authorization: Bearer <token>"
// naming a live access token, and, for the routes the core calls, a non-empty
// "deviceInfo" header.
#pragma once

#include "testbed/rest/account_book.h"
#include "testbed/rest/envelope.h"
#include "testbed/rest/router.h"

#include <string_view>
#include <utility>
#include <variant>

namespace zantaro::testbed {

enum class DeviceHeader { Required, NotAsked };

// The signed-in account, or the refusal the service gives a request without one.
inline std::variant<AccountView, RestResponse> authorise(const RestRequest& request, const AccountBook& book,
                                                         DeviceHeader device) {
    std::string authorization = request.header("Authorization");
    static constexpr std::string_view Bearer = "Bearer ";
    AccessLookup lookup;
    if (authorization.rfind(Bearer, 0) == 0) lookup = book.byAccessToken(authorization.substr(Bearer.size()));
    if (lookup.check == TokenCheck::Expired) return envelopeError(401, "Token expired");
    if (!lookup.view) return envelopeError(401, "Unauthorized");
    if (device == DeviceHeader::Required && request.header("deviceInfo").empty()) {
        return envelopeError(400, "Missing device information");
    }
    return std::move(*lookup.view);
}

// A route that needs the signed-in account; requests without one get the refusal.
template <typename Handler>
RestHandler signedIn(const AccountBook& book, DeviceHeader device, Handler handler) {
    return [&book, device, handler](const RestRequest& request) -> RestResponse {
        auto authorised = authorise(request, book, device);
        if (auto* refusal = std::get_if<RestResponse>(&authorised)) return *refusal;
        return handler(request, std::get<AccountView>(authorised));
    };
}

}  // namespace zantaro::testbed
