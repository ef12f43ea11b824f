// The places and ISPs the seeded proxies are spread over.
#pragma once

#include <string>
#include <vector>

namespace zantaro::testbed {

struct City {
    std::string name;
    std::vector<std::string> zipCodes;
};

struct Region {
    std::string state;
    std::vector<City> cities;
};

struct Country {
    std::string code;
    std::string name;
    unsigned weight;  // share of the proxies
    std::vector<Region> regions;
    std::vector<std::string> isps;
};

const std::vector<Country>& geography();

}  // namespace zantaro::testbed
