// Traffic reports of the instances. Reports are buffered per forward and sent
// in batches: a batch goes out when more than 100 reports have piled up or
// when a report comes more than 2 seconds after the one before it.
#pragma once

#include "api_client/service_records.h"

#include <string>
#include <vector>

namespace zantaro::core::api {

void TrackInfo(const ProxyMetric& metric, const ProxyInfo& info);

// The body of one batch: a JSON array with one entry per forward.
std::string encodeReportBatch(const std::vector<nlohmann::ordered_json>& entries);

// One buffered entry, as it goes into a batch.
nlohmann::ordered_json makeReportEntry(const ProxyMetric& metric, const ProxyInfo& info, int64_t reportTime);

void resetReportsForTesting();

}  // namespace zantaro::core::api
