// The request history of the local HTTP API: one JSON record a line in
// "zantaro_history.log" beside the data file. The log starts anew on the first
// write of each local calendar day, keeping the earlier one under its name
// with "." and the RFC 3339 time of the change; "api.timestamp" remembers that
// time so a start on a later day also starts a new log. Records carry text
// from outside (request targets, the service's replies): a line holds no
// character a terminal acts on or that hides text, each written as its JSON
// escape, so the history reads the same and shows safely with cat or less.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zantaro::core {

// True when both times (ms since 1970) fall on the same local calendar day.
bool DateEqual(int64_t aMs, int64_t bMs);

// Local time in RFC 3339 form with whole seconds: 2026-12-13T08:10:47+07:00.
std::string rfc3339Local(int64_t ms);

int64_t readLastDate(const std::string& folder);
void writeLastDate(const std::string& folder, int64_t ms);

class HistoryFile {
public:
    HistoryFile(std::string folder, int fd);
    ~HistoryFile();

    // Appends one record and a line end, starting a new log first when the
    // day has changed; false when the record could not be written.
    bool Write(std::string_view record, std::string* error);
    void close();

private:
    // Keeps the current log under its dated name and opens a new one.
    void rotateLocked();

    std::mutex mu_;
    std::string folder_;
    std::string name_;
    int fd_;
    bool isClose_ = false;
    int64_t lastDateMs_ = 0;
};

// The process-wide writer slot.
class History {
public:
    static History& instance();

    void initHistoryWirter();
    // One line of JSON text, as it stands but for the escapes of
    // platform::escapedJsonForLog.
    void writeLogHistory(std::string_view record);
    // One record, as such a line.
    void writeRecord(const nlohmann::ordered_json& record);
    void CleanHistory();

    void resetForTesting();

private:
    History() = default;

    std::mutex slot_;
    std::unique_ptr<HistoryFile> writer_;
};

}  // namespace zantaro::core
