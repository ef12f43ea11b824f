// What every tunnel of one upstream server shares: its number and address,
// the scripted faults, the name table, its counters and its logins.
#pragma once

#include "testbed/counters.h"
#include "testbed/faults.h"
#include "testbed/upstream/login_table.h"
#include "testbed/upstream/name_table.h"

#include <boost/asio/ip/address.hpp>

namespace zantaro::testbed {

struct UpstreamContext {
    UpstreamContext(size_t index, boost::asio::ip::address address, Faults& faults, const NameTable& names)
        : index(index), address(std::move(address)), faults(faults), names(names) {}

    size_t index;
    boost::asio::ip::address address;
    Faults& faults;
    const NameTable& names;
    UpstreamCounters counters;
    LoginTable logins;

    bool acceptsLogin(const std::string& username, const std::string& password) const {
        return !faults.server(index).rejectLogins && logins.accepts(username, password);
    }
};

}  // namespace zantaro::testbed
