// Process-wide settings of the core: the values the application hands over at
// every start, with their defaults. Each value is read and written whole, from
// any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zantaro::core {

// Production origin of the service's API; the application overrides it at
// bootstrap with SetAPIHostURL.
inline constexpr const char* kDefaultServiceBaseUrl = "https://apis.zantaro.com";
inline constexpr const char* kHistoryFileName = "zantaro_history.log";
inline constexpr const char* kDefaultDataFileKey = "Zq7#";

// One text setting guarded by its own lock, so a reader never sees half a value.
class TextSetting {
public:
    explicit TextSetting(std::string initial = {}) : value_(std::move(initial)) {}
    std::string get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(std::string value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    std::string value_;
};

struct PortRange {
    int64_t startPort = 0;
    int64_t portCount = 0;
    std::string addressFormat = ":%d";
};

inline constexpr int64_t kLastTcpPort = 65535;

// A port a listener can be asked for; 0 would let the kernel pick any port.
constexpr bool isTcpPort(int64_t port) {
    return port >= 1 && port <= kLastTcpPort;
}

// A port range whose every port is a TCP port. Written so that no sum of the
// two numbers (which come from outside) is ever taken.
constexpr bool isPortRange(int64_t startPort, int64_t portCount) {
    return isTcpPort(startPort) && portCount >= 1 && portCount <= kLastTcpPort - startPort + 1;
}

class Settings {
public:
    static Settings& instance();

    // Start port, port count and address format change together, only through
    // the registry's range change; readers take a consistent snapshot.
    PortRange portRange() const;
    // Holding a range forgets the refusal of one asked for before.
    void setPortRange(PortRange range);
    // A range asked for was refused as a whole (past the descriptor limit)
    // with `why`; false when the same ports were refused already since the
    // last range held, which its line said then.
    bool noteRangeRefused(const PortRange& asked, const std::string& why);
    // Empty while a range is held; else why a forward cannot be had: no
    // range held, and the refusal of the last one asked for.
    std::string noRangeReason() const;
    // Why the last range asked for is not the one held (the refusal noted
    // for it); empty once a range asked for is held.
    std::string rangeRefusal() const;
    int64_t startPort() const { return portRange().startPort; }

    TextSetting clientTech{"http"};
    TextSetting serverTech{"socks5"};
    TextSetting clientCountryCode{"VN"};
    TextSetting serviceBaseUrl{kDefaultServiceBaseUrl};
    TextSetting accessToken;
    TextSetting refreshToken;
    TextSetting deviceInfo;
    TextSetting dataFilePath;
    // The 4-byte key that scrambles the data file; writer and reader share it.
    TextSetting dataFileKey{kDefaultDataFileKey};

    std::atomic<bool> autoRefreshEnabled{false};
    std::atomic<int64_t> refreshRateLimitSeconds{5};
    std::atomic<int64_t> refreshCountLimit{-1};
    std::atomic<int64_t> lastRefreshCancelReason{-1};

    std::atomic<bool> newProtocol{true};
    std::atomic<bool> upstreamMultiplexing{false};
    std::atomic<bool> directSocks5Disabled{false};

    // Local proxy authentication: switch and credentials change together. It
    // is on only with the switch on and both a user name and a password.
    struct LocalAuth {
        bool enabled = false;
        std::string user;
        std::string password;
    };
    LocalAuth localAuth() const;
    void setLocalAuth(LocalAuth auth);

    // Restores every default; for tests only.
    void resetForTesting();

private:
    Settings() = default;

    mutable std::mutex rangeMutex_;
    PortRange range_;
    std::optional<PortRange> refusedRange_;
    std::string rangeRefusal_;
    mutable std::mutex authMutex_;
    LocalAuth auth_;
};

// The folder of the data file, which also holds the request history log;
// empty while no data file is set (nothing is written then, least of all
// in the process's working folder).
std::string dataFolder();

}  // namespace zantaro::core
