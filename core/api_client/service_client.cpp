/*
 * Builds form-encoded service requests, sends them through the shared HTTP client and turns the
 * reply envelope into an Expected result. exchange parses the JSON envelope whatever the HTTP
 * status; call then turns a reply without success into a refusal text built by service_refusal
 * from the status and message, and otherwise runs a reader over the result member.
 * RequestListProxy takes its own path so that a refused list still carries its entries. The encode
 * overloads for lists and filters skip empty strings and zero numbers, while the single-proxy form
 * sends every key.
 */
#include "api_client/service_client.h"

#include "api_client/form_encoding.h"
#include "api_client/http_client.h"
#include "api_client/service_request.h"
#include "zantaro/service_refusal.h"

#include <type_traits>

namespace zantaro::core::api {
namespace {

// The reply envelope: success, message and the result the caller decodes.
struct Envelope {
    bool success = false;
    std::string message;
    Json result;
    // The HTTP status of the reply, used only to build the refusal text.
    long status = 0;
};

// Sends the request and decodes the envelope whatever the HTTP status; a
// transport or decode failure is the error.
boost::asio::awaitable<Expected<Envelope, std::string>> exchange(HttpRequest request) {
    HttpResponse response = co_await HttpClient::instance().send(std::move(request));
    if (!response.ok()) co_return Unexpected{std::move(response.transportError)};
    // Parsed without exceptions: malformed text yields a discarded value instead of throwing.
    Json body = Json::parse(response.body, nullptr, false);
    if (body.is_discarded()) co_return Unexpected{"invalid character in the service reply: not JSON"};
    if (!body.is_object()) co_return Unexpected{"json: cannot decode the service reply: not an object"};
    Envelope envelope;
    try {
        // An absent "success" leaves the flag false, so such a reply counts as a refusal.
        readField(body, "success", envelope.success);
        readField(body, "message", envelope.message);
    } catch (const DecodeError& e) {
        co_return Unexpected{e.what()};
    }
    // An absent result stays null, which objectOrNull turns into a zero record and decodeList into
    // an empty list.
    if (auto it = body.find("result"); it != body.end()) envelope.result = *it;
    envelope.status = response.status;
    co_return envelope;
}

std::string refusal(const Envelope& envelope) {
    return service_refusal::encode(envelope.status, envelope.message);
}

// A reply's result read by `read`; a result of another shape is the error.
template <class Read>
auto readResult(const Json& result, Read read) -> Expected<std::invoke_result_t<Read, const Json&>, std::string> {
    try {
        return read(result);
    } catch (const DecodeError& e) {
        return Unexpected{e.what()};
    }
}

// The shape of a call: the request goes out, the service must say
// "success", and then its result is read.
template <class Read>
auto call(HttpRequest request, Read read)
    -> boost::asio::awaitable<Expected<std::invoke_result_t<Read, const Json&>, std::string>> {
    auto exchanging = exchange(std::move(request));
    auto reply = co_await std::move(exchanging);
    if (!reply) co_return Unexpected{reply.error()};
    if (!reply->success) co_return Unexpected{refusal(*reply)};
    // A DecodeError thrown by the reader becomes the error text; any other exception propagates.
    co_return readResult(reply->result, read);
}

// A result that is one record, or null for the record's zero value.
template <class Record>
Record objectOrNull(const Json& result) {
    if (result.is_null()) return Record{};
    if (!result.is_object()) throw DecodeError("json: cannot decode result as an object");
    return Record::decode(result);
}

ProxyConnectionServer readConnection(const Json& result) {
    // A null result gives a connection whose fields are all empty or zero.
    return ProxyConnectionServer::from(objectOrNull<ProxyConnect>(result));
}

std::vector<ProxyConnectionServer> readConnections(const Json& result) {
    std::vector<ProxyConnectionServer> connections;
    for (const auto& connect : decodeList<ProxyConnect>(result))
        connections.push_back(ProxyConnectionServer::from(connect));
    return connections;
}

// Empty strings and zero numbers are left out of the form: a Limit of 0 sends no "number" key at
// all.
void putIfSet(FormValues& values, const char* key, const std::string& value) {
    if (!value.empty()) values[key] = value;
}

void putIfSet(FormValues& values, const char* key, int64_t value) {
    if (value != 0) values[key] = std::to_string(value);
}

}  // namespace

std::string encode(const ProxyRequestSingleParams& p) {
    // All three keys go out even when empty: an empty Plan gives
    // "clientCountryCode=US&plan=&proxyId=7".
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
    // The list size goes out under the key "number", not "limit".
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
    // IsOnline is a string here, so only an empty value is left out; "false" is still sent.
    putIfSet(values, "isOnline", f.IsOnline);
    putIfSet(values, "limit", f.Limit);
    return encodeForm(values);
}

boost::asio::awaitable<Expected<ProxyConnectionServer, std::string>> RequestProxy(ProxyRequestSingleParams params) {
    return call(makeServiceRequest("POST", "/app/module_px/v1/requestConnect", encode(params)), readConnection);
}

boost::asio::awaitable<Expected<std::vector<ProxyConnectionServer>, ListFailure>> RequestListProxy(
    ProxyRequestParams params) {
    auto exchanging = exchange(makeServiceRequest("POST", "/app/module_px/v1/requestMultipleConnect", encode(params)));
    auto reply = co_await std::move(exchanging);
    if (!reply) co_return Unexpected{ListFailure{reply.error(), {}}};
    // The entries are read before "success" is looked at: a refusal still
    // brings them, and an entry of the wrong shape fails the whole list.
    auto listed = readResult(reply->result, readConnections);
    if (!listed) co_return Unexpected{ListFailure{listed.error(), {}}};
    // The refusal text is built as in call, and the already mapped entries move into the failure.
    if (!reply->success) co_return Unexpected{ListFailure{refusal(*reply), std::move(*listed)}};
    co_return std::move(*listed);
}

boost::asio::awaitable<Expected<std::vector<ProxyItem>, std::string>> RequestTodayList(int64_t mode,
                                                                                       FilterToday filter) {
    // Any non-zero mode, negative ones included, selects the favourite list.
    const std::string path =
        mode == 0 ? "/app/module_px/v1/listTodayByAccount" : "/app/module_px/v1/listFavoriteByAccount";
    const std::string query = encode(filter);
    // With every filter field empty, the bare path is requested with no trailing "?"; State "NY"
    // and Limit 5 give path?limit=5&state=NY.
    return call(makeServiceRequest("GET", query.empty() ? path : path + "?" + query), decodeList<ProxyItem>);
}

boost::asio::awaitable<Expected<AppConfig, std::string>> GetSetting() {
    // A null result yields a default AppConfig rather than an error.
    return call(makeServiceRequest("GET", "/app/module_setting/v1/configs/get-config"), objectOrNull<AppConfig>);
}

}  // namespace zantaro::core::api
