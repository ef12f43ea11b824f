// One REST request as a route handler sees it, and the reply it gives.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zantaro::testbed {

struct RestRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // without the query
    std::string query;   // raw, without "?"
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // as received, in order

    // The first header of that name (any letter case), or "" when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The query's fields, overlaid with the body's when the body is a form.
    std::map<std::string, std::string> parameters() const;
};

struct RestResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
};

}  // namespace zantaro::testbed
