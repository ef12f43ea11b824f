// The local API's request history as the history screen reads it back, and the
// API documentation pages the application carries as a resource.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/models/json_reader.h"
#include "service/models/json_writer.h"
#include "service/models/uuid.h"
#include "zantaro/expected.h"

namespace zantaro::models {

struct RequestProxyHistory {
    std::optional<std::string> url;  // path and query, as the core received it
    std::optional<std::string> method;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("url", self.url);
        f("method", self.method);
    }
};

// The reply of a logged request; its body is not read.
struct ResponseProxyHistory {
    std::optional<std::string> contentType;
    std::optional<int64_t> statusCode;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("content_type", self.contentType);
        f("status_code", self.statusCode);
    }
};

// One upstream proxy a request obtained. Its keys are camel case, unlike the
// line around it; equal only to its own copies.
struct ProxyHistoryDetail {
    std::optional<std::string> region;
    std::optional<std::string> city;
    std::optional<std::string> publicIp;
    std::optional<std::string> proxyId;
    std::optional<std::string> id;
    std::optional<std::string> ip;
    Uuid uuid = Uuid::random();

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("region", self.region);
        f("city", self.city);
        f("publicIp", self.publicIp);
        f("proxyId", self.proxyId);
        f("id", self.id);
        f("ip", self.ip);
    }

    bool operator==(const ProxyHistoryDetail&) const = default;
};

// One line of the history log.
struct ApiProxyHistoryResult {
    std::optional<int64_t> requestTime;  // milliseconds since 1970 UTC
    std::optional<RequestProxyHistory> request;
    std::optional<std::string> source;
    std::optional<ResponseProxyHistory> response;
    std::optional<std::vector<ProxyHistoryDetail>> proxies;
    // What the request did, as its JSON reply's message says it ("Success",
    // "Bound 2 of 3; refused: 60001 (not free)"): a text reply lists only the
    // bound ports. Records of older cores have none; one that is not text is
    // left out, not the line.
    std::optional<std::string> outcome;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("request_time", self.requestTime);
        f("request", self.request);
        f("source", self.source);
        f("response", self.response);
        f("proxies", self.proxies);
        f.lenient("outcome", self.outcome);
    }
};

// One row of the history table.
struct ProxyApiHistory {
    Uuid uuid = Uuid::random();
    std::optional<std::string> method;
    std::optional<std::vector<ProxyHistoryDetail>> proxies;
    std::optional<int64_t> state;  // the reply's status code
    std::optional<std::string> url;
    std::optional<std::string> requestTime;  // "yyyy-MM-dd HH:mm", local time
    std::optional<std::string> outcome;      // what the request did, when its record says

    static ProxyApiHistory fromLine(const ApiProxyHistoryResult& line);

    bool operator==(const ProxyApiHistory&) const = default;
};

// A request time in milliseconds since 1970 as "yyyy-MM-dd HH:mm" in the local
// time zone, to the minute (the milliseconds are dropped, truncating toward zero).
std::optional<std::string> formatRequestTime(int64_t millisecondsSinceEpoch);

struct HistoryLog {
    std::vector<ProxyApiHistory> rows;  // in file order
    std::vector<std::string> skipped;   // why each line that did not decode was left out
};

// The whole log file's text: one row per line that decodes. Lines end at "\n"
// or "\r" (so "\r\n" too); blank lines give no row.
HistoryLog decodeHistoryLog(std::string_view text);

struct ResponseProxyContentDoc {
    std::optional<std::string> text;  // the reply as the plain-text mode shows it
    std::optional<std::string> json;  // the reply as the JSON mode shows it, compact

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("text", self.text);
        f("json", self.json);
    }
};

// One documentation page of the API guide: a sample reply of the local API.
struct ResponseProxyDoc {
    Uuid id = Uuid::random();  // page identity, new for every page decoded
    std::optional<std::string> title;
    std::optional<std::string> type;  // "success" marks the page of a successful reply
    std::optional<int64_t> index;
    std::optional<ResponseProxyContentDoc> content;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("title", self.title);
        f("type", self.type);
        f("index", self.index);
        f("content", self.content);
    }
};

// The "api_response_doc" resource: a JSON array of pages.
Expected<std::vector<ResponseProxyDoc>, std::string> decodeApiResponseDoc(std::string_view text);

}  // namespace zantaro::models
