#include "api_client/service_client.h"

#include "api_client/form_encoding.h"
#include "api_client/http_client.h"
#include "api_client/service_request.h"

namespace zantaro::core::api {
namespace {

// The reply envelope: success, message and the result the caller decodes.
struct Envelope {
    bool success = false;
    std::string message;
    Json result;
    long status = 0;
};

// Sends the request and decodes the envelope whatever the HTTP status; a
// transport or decode failure is the error.
boost::asio::awaitable<Result<Envelope>> exchange(HttpRequest request) {
    Result<Envelope> out;
    HttpResponse response = co_await HttpClient::instance().send(std::move(request));
    if (!response.ok()) {
        out.error = response.transportError;
        co_return out;
    }
    Json body = Json::parse(response.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        out.error = body.is_discarded() ? "invalid character in the service reply: not JSON"
                                        : "json: cannot decode the service reply: not an object";
        co_return out;
    }
    try {
        readField(body, "success", out.value.success);
        readField(body, "message", out.value.message);
    } catch (const DecodeError& e) {
        out.error = e.what();
        co_return out;
    }
    if (auto it = body.find("result"); it != body.end()) out.value.result = *it;
    out.value.status = response.status;
    co_return out;
}

std::string refusal(const Envelope& envelope) {
    return "status:" + std::to_string(envelope.status) + "|message:" + envelope.message;
}

void putIfSet(FormValues& values, const char* key, const std::string& value) {
    if (!value.empty()) values[key] = value;
}

void putIfSet(FormValues& values, const char* key, int64_t value) {
    if (value != 0) values[key] = std::to_string(value);
}

}  // namespace

std::string encode(const ProxyRequestSingleParams& p) {
    return encodeForm({{"clientCountryCode", p.ClientCountryCode}, {"proxyId", p.ProxyId}, {"plan", p.Plan}});
}

std::string encode(const ProxyRequestParams& p) {
    FormValues values;
    putIfSet(values, "clientCountryCode", p.ClientCountryCode);
    putIfSet(values, "countryCode", p.CountryCode);
    putIfSet(values, "plan", p.Plan);
    putIfSet(values, "state", p.State);
    putIfSet(values, "city", p.City);
    putIfSet(values, "zipCode", p.Zip);
    putIfSet(values, "isp", p.Isp);
    putIfSet(values, "number", p.Limit);
    return encodeForm(values);
}

std::string encode(const FilterToday& f) {
    FormValues values;
    putIfSet(values, "state", f.State);
    putIfSet(values, "countryCode", f.CountryCode);
    putIfSet(values, "city", f.City);
    putIfSet(values, "isp", f.ISP);
    putIfSet(values, "zipCode", f.ZipCode);
    putIfSet(values, "isOnline", f.IsOnline);
    putIfSet(values, "limit", f.Limit);
    return encodeForm(values);
}

boost::asio::awaitable<Result<ProxyConnectionServer>> RequestProxy(ProxyRequestSingleParams params) {
    Result<ProxyConnectionServer> out;
    auto request = makeServiceRequest("POST", "/app/module_px/v1/requestConnect", encode(params));
    auto reply = co_await exchange(std::move(request));
    if (!reply.ok()) {
        out.error = reply.error;
        co_return out;
    }
    if (!reply.value.success) {
        out.error = refusal(reply.value);
        co_return out;
    }
    try {
        ProxyConnect connect;
        if (!reply.value.result.is_null()) {
            if (!reply.value.result.is_object()) throw DecodeError("json: cannot decode result as an object");
            connect = ProxyConnect::decode(reply.value.result);
        }
        out.value = ProxyConnectionServer::from(connect);
    } catch (const DecodeError& e) {
        out.error = e.what();
    }
    co_return out;
}

boost::asio::awaitable<Result<std::vector<ProxyConnectionServer>>> RequestListProxy(ProxyRequestParams params) {
    Result<std::vector<ProxyConnectionServer>> out;
    auto request = makeServiceRequest("POST", "/app/module_px/v1/requestMultipleConnect", encode(params));
    auto reply = co_await exchange(std::move(request));
    if (!reply.ok()) {
        out.error = reply.error;
        co_return out;
    }
    try {
        for (const auto& connect : decodeList<ProxyConnect>(reply.value.result)) {
            out.value.push_back(ProxyConnectionServer::from(connect));
        }
    } catch (const DecodeError& e) {
        out.error = e.what();
        co_return out;
    }
    if (!reply.value.success) out.error = refusal(reply.value);
    co_return out;
}

boost::asio::awaitable<Result<std::vector<ProxyItem>>> RequestTodayList(int64_t mode, FilterToday filter) {
    Result<std::vector<ProxyItem>> out;
    const std::string path =
        mode == 0 ? "/app/module_px/v1/listTodayByAccount" : "/app/module_px/v1/listFavoriteByAccount";
    std::string query = encode(filter);
    auto request = makeServiceRequest("GET", query.empty() ? path : path + "?" + query);
    auto reply = co_await exchange(std::move(request));
    if (!reply.ok()) {
        out.error = reply.error;
        co_return out;
    }
    if (!reply.value.success) {
        out.error = refusal(reply.value);
        co_return out;
    }
    try {
        out.value = decodeList<ProxyItem>(reply.value.result);
    } catch (const DecodeError& e) {
        out.error = e.what();
    }
    co_return out;
}

boost::asio::awaitable<Result<AppConfig>> GetSetting() {
    Result<AppConfig> out;
    auto request = makeServiceRequest("GET", "/app/module_setting/v1/configs/get-config");
    auto reply = co_await exchange(std::move(request));
    if (!reply.ok()) {
        out.error = reply.error;
        co_return out;
    }
    if (!reply.value.success) {
        out.error = refusal(reply.value);
        co_return out;
    }
    try {
        if (reply.value.result.is_object()) {
            out.value = AppConfig::decode(reply.value.result);
        } else if (!reply.value.result.is_null()) {
            throw DecodeError("json: cannot decode result as an object");
        }
    } catch (const DecodeError& e) {
        out.error = e.what();
    }
    co_return out;
}

}  // namespace zantaro::core::api
