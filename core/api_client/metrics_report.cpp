/*
 * Buffers traffic reports per forward UID under one mutex and, when a flush condition holds, hands
 * the buffered entries as one JSON array body to a spawned task that POSTs it to the service.
 * TrackInfo fills and flushes the buffer, resetReportsForTesting clears it, and makeReportEntry
 * and encodeReportBatch shape each entry and the body.
 */
#include "api_client/metrics_report.h"

#include "api_client/http_client.h"
#include "api_client/service_request.h"
#include "runtime.h"
#include "utils/clock.h"

#include <map>
#include <mutex>

namespace zantaro::core::api {
namespace {

struct ReportBuffer {
    std::mutex mutex;
    std::map<std::string, nlohmann::ordered_json> entries;  // by the forward's UID; the latest wins
    int64_t count = 0;
    int64_t lastReportMs = 0;
};

ReportBuffer& buffer() {
    static auto* reports = new ReportBuffer;
    return *reports;
}

boost::asio::awaitable<void> sendBatch(std::string body) {
    // The service's answer does not matter; a lost report is not retried.
    auto request = makeServiceRequest("POST", "/app/module_px/v1/updateMetrics", std::move(body));
    co_await HttpClient::instance().send(std::move(request));
}

}  // namespace

nlohmann::ordered_json makeReportEntry(const ProxyMetric& metric, const ProxyInfo& info, int64_t reportTime) {
    // Entry and "info" keys go out in ascending order, the metric in field order.
    nlohmann::ordered_json metricJson;
    metricJson["download"] = metric.Download;
    metricJson["upload"] = metric.Upload;
    metricJson["stream"] = metric.Stream;
    // A zero session time leaves "update_time" out of the metric instead of sending 0.
    if (metric.SessionTime != 0) metricJson["update_time"] = metric.SessionTime;
    metricJson["bw_up"] = metric.BWUp;
    metricJson["bw_down"] = metric.BWDown;

    nlohmann::ordered_json infoJson;
    infoJson["country_code"] = info.CountryCode;
    infoJson["public_ip"] = info.PublicIp;
    infoJson["server_ip"] = info.ServerIp;

    nlohmann::ordered_json entry;
    entry["info"] = std::move(infoJson);
    entry["metric"] = std::move(metricJson);
    entry["proxy_id"] = info.ProxyId;
    entry["report_time"] = reportTime;
    entry["session"] = info.Session;
    entry["uuid"] = info.UID;
    return entry;
}

std::string encodeReportBatch(const std::vector<nlohmann::ordered_json>& entries) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& entry : entries) array.push_back(entry);
    // One-space indent; invalid UTF-8 in a string is replaced rather than making dump throw.
    return array.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void TrackInfo(const ProxyMetric& metric, const ProxyInfo& info) {
    auto& reports = buffer();
    std::vector<nlohmann::ordered_json> batch;
    {
        std::lock_guard lock(reports.mutex);
        // The count grows on every call, not per distinct UID, so 101 reports for one forward
        // flush a one-entry batch.
        ++reports.count;
        const int64_t now = clock::nowMs();
        reports.entries[info.UID] = makeReportEntry(metric, info, now);
        // Example: with lastReportMs 10000 and now 12001, 2001 > 2000 flushes; after a reset
        // lastReportMs is 0, so the next call flushes whenever now exceeds 2000.
        if (reports.count > 100 || now - reports.lastReportMs > 2000) {
            for (auto& [uid, entry] : reports.entries) batch.push_back(std::move(entry));
            reports.entries.clear();
            reports.count = 0;
        }
        // Set on every call, so reports that keep arriving less than 2 s apart flush only through
        // the count limit.
        reports.lastReportMs = now;
    }
    // The send is spawned after the lock is released, so a slow request never holds the mutex.
    if (!batch.empty()) spawnTask("metrics report", sendBatch(encodeReportBatch(batch)));
}

void resetReportsForTesting() {
    auto& reports = buffer();
    std::lock_guard lock(reports.mutex);
    reports.entries.clear();
    reports.count = 0;
    reports.lastReportMs = 0;
}

}  // namespace zantaro::core::api
