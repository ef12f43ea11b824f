// The core's own client of the service's REST API: connection data of one
// proxy or a filtered list, the account's Today and favourite lists, the
// service's configuration for the core, and traffic reports.
#pragma once

#include "api_client/service_records.h"
#include "zantaro/expected.h"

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

// Why a list request failed. A list the service refused ("success": false)
// comes with the entries its reply listed all the same, mapped as usual.
struct ListFailure {
    std::string text;
    std::vector<ProxyConnectionServer> listed;
};

std::string encode(const ProxyRequestSingleParams& params);
std::string encode(const ProxyRequestParams& params);
std::string encode(const FilterToday& filter);

// Each call's error is the text the core reports: a transport or decode
// failure as it came, a refusal as "status:<HTTP status>|message:<message>".
boost::asio::awaitable<Expected<ProxyConnectionServer, std::string>> RequestProxy(ProxyRequestSingleParams params);

boost::asio::awaitable<Expected<std::vector<ProxyConnectionServer>, ListFailure>> RequestListProxy(
    ProxyRequestParams params);

// Mode 0 reads the Today list, any other mode the favourite list.
boost::asio::awaitable<Expected<std::vector<ProxyItem>, std::string>> RequestTodayList(int64_t mode,
                                                                                       FilterToday filter);

boost::asio::awaitable<Expected<AppConfig, std::string>> GetSetting();

}  // namespace zantaro::core::api
