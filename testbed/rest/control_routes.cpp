/*
 * Registers control-scope routes under /_testbed through which a test inspects and steers a
 * running Testbed: counters, request logs, metric reports, service configuration, fault rules,
 * connection and stream actions, upstream logins, token expiry and the catalogue's proxies.
 * Successful replies are JSON with "ok": true. Handlers wrapped in guarded turn invalid_argument,
 * out_of_range and JSON exceptions into a 400 with "ok": false and the message. An "upstream"
 * value from the body or the query selects one upstream index, or all of them when absent or
 * negative. The Testbed is captured by reference, so it must outlive the router.
 */
#include "testbed/rest/control_routes.h"

#include "testbed/rest/envelope.h"
#include "testbed/rest/faults_json.h"
#include "testbed/testbed.h"
#include "testbed/wire/form.h"

#include <stdexcept>

namespace zantaro::testbed {
namespace {

using Json = nlohmann::ordered_json;

// "ok" is set after the other fields, so with ordered JSON it comes last, and any "ok" already in
// the body is overwritten.
RestResponse ok(Json body = Json::object()) {
    body["ok"] = true;
    return jsonResponse(200, body);
}

RestResponse refused(const std::string& message) {
    return jsonResponse(400, Json{{"ok", false}, {"error", message}});
}

// An empty body counts as an empty object, so routes with only optional fields work without a
// body. Malformed text parses to a discarded value (exceptions are off) and is turned into
// invalid_argument for guarded.
nlohmann::json bodyJson(const RestRequest& request) {
    if (request.body.empty()) return nlohmann::json::object();
    auto json = nlohmann::json::parse(request.body, nullptr, false);
    if (json.is_discarded()) throw std::invalid_argument("the body is not JSON");
    return json;
}

// "upstream" of the body: an index, or -1 for every upstream.
std::vector<size_t> upstreamsNamed(const nlohmann::json& body, Testbed& testbed) {
    int64_t index = -1;
    if (auto it = body.find("upstream"); it != body.end()) {
        // A string such as "1" is refused, not converted.
        if (!it->is_number_integer()) throw std::invalid_argument("\"upstream\" must be an integer");
        index = it->get<int64_t>();
    }
    std::vector<size_t> out;
    // Any negative value selects every upstream. With 3 upstreams, -5 gives [0,1,2], 2 gives [2]
    // and 3 throws.
    if (index < 0) {
        for (size_t i = 0; i < testbed.upstreamCount(); ++i) out.push_back(i);
    } else if (static_cast<size_t>(index) < testbed.upstreamCount()) {
        out.push_back(static_cast<size_t>(index));
    } else {
        throw std::invalid_argument("no upstream " + std::to_string(index));
    }
    return out;
}

Json requestsJson(const std::vector<RestRequest>& requests) {
    Json out = Json::array();
    for (const auto& request : requests) {
        Json headers = Json::array();
        // Each header becomes a two-element [name, value] array, so repeated names are all kept.
        for (const auto& [name, value] : request.headers) headers.push_back({name, value});
        out.push_back({{"method", request.method},
                       {"path", request.path},
                       {"query", request.query},
                       {"body", request.body},
                       {"headers", std::move(headers)}});
    }
    return out;
}

// Runs `action`; bad input becomes a 400 reply instead of a failure.
template <typename Action>
RestHandler guarded(Action action) {
    // `action` is copied into the handler; exceptions other than the three caught kinds propagate
    // out of it.
    return [action](const RestRequest& request) -> RestResponse {
        try {
            return action(request);
        } catch (const std::invalid_argument& error) {
            return refused(error.what());
        } catch (const std::out_of_range& error) {
            return refused(error.what());
        } catch (const nlohmann::json::exception& error) {
            return refused(error.what());
        }
    };
}

}  // namespace

void addControlRoutes(Router& router, Testbed& testbed) {
    auto add = [&](const char* method, const char* path, RestHandler handler) {
        router.add(method, path, RouteScope::Control, std::move(handler));
    };

    add("GET", "/_testbed/info", [&testbed](const RestRequest&) { return ok(testbed.info()); });

    // "total" holds the testbed-wide counters, followed by one entry per upstream in index order.
    add("GET", "/_testbed/counters", [&testbed](const RestRequest&) {
        Json upstreams = Json::array();
        for (size_t i = 0; i < testbed.upstreamCount(); ++i) {
            upstreams.push_back(testbed.upstream(i).counters().toJson());
        }
        return ok(Json{{"total", testbed.counters().toJson()}, {"upstreams", std::move(upstreams)}});
    });
    add("POST", "/_testbed/counters/reset", [&testbed](const RestRequest&) {
        testbed.resetCounters();
        return ok();
    });

    add("GET", "/_testbed/requests", [&testbed](const RestRequest&) {
        return ok(Json{{"requests", requestsJson(testbed.requestLog().all())}});
    });
    add("POST", "/_testbed/requests/clear", [&testbed](const RestRequest&) {
        testbed.requestLog().clear();
        return ok();
    });
    add("GET", "/_testbed/destination-requests", [&testbed](const RestRequest&) {
        return ok(Json{{"requests", requestsJson(testbed.httpDestinationLog().all())}});
    });

    add("GET", "/_testbed/metrics", [&testbed](const RestRequest&) {
        Json reports = Json::array();
        // Parsing each report's text again makes an ordered_json copy for the reply.
        for (const auto& report : testbed.service().metricReports()) reports.push_back(Json::parse(report.dump()));
        return ok(Json{{"reports", std::move(reports)}});
    });
    add("POST", "/_testbed/metrics/clear", [&testbed](const RestRequest&) {
        testbed.service().clearMetricReports();
        return ok();
    });

    add("GET", "/_testbed/config", [&testbed](const RestRequest&) {
        return ok(Json{{"config", testbed.service().config()}});
    });
    // Only a JSON object is merged; the reply shows the whole configuration after the merge.
    add("POST", "/_testbed/config", guarded([&testbed](const RestRequest& request) {
            auto changes = bodyJson(request);
            if (!changes.is_object()) throw std::invalid_argument("expected a JSON object");
            testbed.service().mergeConfig(Json::parse(changes.dump()));
            return ok(Json{{"config", testbed.service().config()}});
        }));

    add("POST", "/_testbed/faults/connect", guarded([&testbed](const RestRequest& request) {
            auto rule = connectRuleFromJson(bodyJson(request));
            // A rule that names an upstream index at or beyond the count is refused before it is
            // stored.
            if (rule.server >= static_cast<int>(testbed.upstreamCount())) {
                throw std::invalid_argument("no upstream " + std::to_string(rule.server));
            }
            testbed.faults().addConnectRule(std::move(rule));
            return ok();
        }));
    add("POST", "/_testbed/faults/upstream", guarded([&testbed](const RestRequest& request) {
            auto body = bodyJson(request);
            Json result = Json::array();
            for (size_t index : upstreamsNamed(body, testbed)) {
                // The body without "upstream" is the patch applied to each selected upstream. The
                // reply lists each one's faults after the change, in selection order.
                nlohmann::json changes = body;
                changes.erase("upstream");
                testbed.upstream(index).updateFaults([&](ServerFaults& faults) { patchServerFaults(faults, changes); });
                result.push_back(serverFaultsToJson(testbed.upstream(index).faults()));
            }
            return ok(Json{{"upstreams", std::move(result)}});
        }));
    add("GET", "/_testbed/faults/upstream", guarded([&testbed](const RestRequest& request) {
            nlohmann::json selector = nlohmann::json::object();
            // The query value is turned into the same selector shape, so upstreamsNamed applies
            // the same selection rules as for a body.
            auto query = wire::parseForm(request.query);
            if (auto it = query.find("upstream"); it != query.end()) {
                try {
                    selector["upstream"] = std::stoll(it->second);
                } catch (const std::exception&) {
                    throw std::invalid_argument("\"upstream\" must be an integer");
                }
            }
            Json result = Json::array();
            for (size_t index : upstreamsNamed(selector, testbed)) {
                result.push_back(serverFaultsToJson(testbed.upstream(index).faults()));
            }
            return ok(Json{{"upstreams", std::move(result)}});
        }));
    add("POST", "/_testbed/faults/rest", guarded([&testbed](const RestRequest& request) {
            testbed.faults().addRestRule(restRuleFromJson(bodyJson(request)));
            return ok();
        }));
    // Takes no input, so it needs no guard.
    add("POST", "/_testbed/faults/clear", [&testbed](const RestRequest&) {
        testbed.clearFaults();
        return ok();
    });

    add("POST", "/_testbed/actions/close-connections", guarded([&testbed](const RestRequest& request) {
            auto body = bodyJson(request);
            // A missing "code" defaults to 0 and a missing "reason" to empty. A value of the wrong
            // type makes value() throw a JSON type error, which guarded turns into a 400.
            uint64_t code = body.value("code", uint64_t{0});
            std::string reason = body.value("reason", std::string{});
            for (size_t index : upstreamsNamed(body, testbed))
                testbed.upstream(index).closeAllConnections(code, reason);
            return ok();
        }));
    add("POST", "/_testbed/actions/reset-streams", guarded([&testbed](const RestRequest& request) {
            auto body = bodyJson(request);
            uint64_t code = body.value("code", uint64_t{0});
            for (size_t index : upstreamsNamed(body, testbed)) testbed.upstream(index).resetAllStreams(code);
            return ok();
        }));

    add("POST", "/_testbed/logins", guarded([&testbed](const RestRequest& request) {
            auto body = bodyJson(request);
            std::string username = body.value("username", std::string{});
            std::string password = body.value("password", std::string{});
            // The username is required and the password may be empty; the login is added to every
            // selected upstream.
            if (username.empty()) throw std::invalid_argument("\"username\" is required");
            for (size_t index : upstreamsNamed(body, testbed)) testbed.upstream(index).addLogin(username, password);
            return ok();
        }));

    // The token-expiry mode: access tokens answered with 401 as the service
    // does once they expired.
    add("POST", "/_testbed/tokens/expire", [&testbed](const RestRequest&) {
        testbed.accounts().expireAccessTokens();
        return ok();
    });
    add("POST", "/_testbed/tokens/revoke-refresh", [&testbed](const RestRequest&) {
        testbed.accounts().revokeRefreshTokens();
        return ok();
    });
    // An absent or null "lifetimeMs" clears the lifetime, and a non-negative integer sets it in
    // milliseconds: {"lifetimeMs": 1500} sets 1.5 s, while {} clears it. Negative numbers,
    // fractions and other types are refused.
    add("POST", "/_testbed/tokens/lifetime", guarded([&testbed](const RestRequest& request) {
            auto body = bodyJson(request);
            auto it = body.find("lifetimeMs");
            if (it == body.end() || it->is_null()) {
                testbed.accounts().setAccessTokenLifetime(std::nullopt);
            } else if (it->is_number_unsigned()) {
                testbed.accounts().setAccessTokenLifetime(std::chrono::milliseconds(it->get<uint64_t>()));
            } else {
                throw std::invalid_argument("\"lifetimeMs\" must be a count of milliseconds or null");
            }
            return ok();
        }));
    add("GET", "/_testbed/tokens", [&testbed](const RestRequest&) {
        return ok(Json{{"refreshes", testbed.accounts().refreshCount()}});
    });

    add("GET", "/_testbed/proxies", guarded([&testbed](const RestRequest& request) {
            auto query = wire::parseForm(request.query);
            nlohmann::json selector = nlohmann::json::object();
            if (auto it = query.find("upstream"); it != query.end()) {
                try {
                    selector["upstream"] = std::stoll(it->second);
                } catch (const std::exception&) {
                    throw std::invalid_argument("\"upstream\" must be an integer");
                }
            }
            // Only "online=1" keeps just the online proxies; any other value, or none, lists them
            // all.
            bool onlineOnly = query["online"] == "1";
            Json proxies = Json::array();
            for (size_t index : upstreamsNamed(selector, testbed)) {
                // Proxies are grouped by upstream in selection order, each with its login
                // credentials.
                for (const CatalogueProxy* proxy : testbed.catalogue().proxiesOfUpstream(index)) {
                    if (onlineOnly && !proxy->online) continue;
                    proxies.push_back({{"id", proxy->id},
                                       {"upstream", proxy->upstream},
                                       {"countryCode", proxy->countryCode},
                                       {"online", proxy->online},
                                       {"username", proxy->username},
                                       {"password", proxy->password}});
                }
            }
            return ok(Json{{"proxies", std::move(proxies)}});
        }));
}

}  // namespace zantaro::testbed
