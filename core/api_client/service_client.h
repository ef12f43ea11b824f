// The core's own client of the service's REST API: connection data of one
// proxy or a filtered list, the account's Today and favourite lists, the
// service's configuration for the core, and traffic reports.
#pragma once

#include "api_client/service_records.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

namespace zantaro::core::api {

struct ProxyRequestSingleParams {
    std::string ClientCountryCode, ProxyId, Plan;
};

struct ProxyRequestParams {
    std::string ClientCountryCode, CountryCode, Plan, State, City, Zip, Isp;
    int64_t Limit = 0;
};

struct FilterToday {
    std::string State, CountryCode, City, ISP, ZipCode, IsOnline;
    int64_t Limit = 0;
};

// A value or the error text that explains why there is none.
template <typename T>
struct Result {
    T value{};
    std::string error;
    bool ok() const { return error.empty(); }
};

std::string encode(const ProxyRequestSingleParams& params);
std::string encode(const ProxyRequestParams& params);
std::string encode(const FilterToday& filter);

boost::asio::awaitable<Result<ProxyConnectionServer>> RequestProxy(ProxyRequestSingleParams params);

// The mapped list comes back even when the service said "success": false;
// callers treat a present error as a failure.
boost::asio::awaitable<Result<std::vector<ProxyConnectionServer>>> RequestListProxy(ProxyRequestParams params);

// Mode 0 reads the Today list, any other mode the favourite list.
boost::asio::awaitable<Result<std::vector<ProxyItem>>> RequestTodayList(int64_t mode, FilterToday filter);

boost::asio::awaitable<Result<AppConfig>> GetSetting();

}  // namespace zantaro::core::api
