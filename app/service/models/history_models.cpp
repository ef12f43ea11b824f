/*
 * Reads the local API's history log, one JSON object per line, into table rows. A line that fails
 * is recorded with its error and the reading goes on. Request times become local text to the
 * minute. Also decodes the bundled documentation pages.
 */
#include "service/models/history_models.h"

#include <ctime>

namespace zantaro::models {

ProxyApiHistory ProxyApiHistory::fromLine(const ApiProxyHistoryResult& line) {
    ProxyApiHistory row;
    if (line.request) {
        row.method = line.request->method;
        row.url = line.request->url;
    }
    row.proxies = line.proxies;
    if (line.response) row.state = line.response->statusCode;
    if (line.requestTime) row.requestTime = formatRequestTime(*line.requestTime);
    row.outcome = line.outcome;
    return row;
}

std::optional<std::string> formatRequestTime(int64_t millisecondsSinceEpoch) {
    const auto seconds = static_cast<std::time_t>(millisecondsSinceEpoch / 1000);
    std::tm local{};
    // A time the platform cannot convert gives nothing rather than a wrong date. For example,
    // 1700000000123 ms is converted as 1700000000 s.
    if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    char text[64];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    if (length == 0) return std::nullopt;
    return std::string(text, length);
}

HistoryLog decodeHistoryLog(std::string_view text) {
    HistoryLog log;
    size_t from = 0;
    // The <= lets a last line without a line break be read. After the final break, from passes the
    // end and the loop stops. "\r\n" leaves an empty piece between its two characters, which is
    // skipped as blank.
    while (from <= text.size()) {
        size_t end = text.find_first_of("\r\n", from);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(from, end - from);
        from = end + 1;
        if (line.empty()) continue;
        auto decoded = decodeJsonText<ApiProxyHistoryResult>(line);
        if (decoded) {
            log.rows.push_back(ProxyApiHistory::fromLine(*decoded));
        } else {
            log.skipped.push_back(decoded.error());
        }
    }
    return log;
}

Expected<std::vector<ResponseProxyDoc>, std::string> decodeApiResponseDoc(std::string_view text) {
    return decodeJsonText<std::vector<ResponseProxyDoc>>(text);
}

}  // namespace zantaro::models
