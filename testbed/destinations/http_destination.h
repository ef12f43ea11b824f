// The HTTP destination's connection handler (see destinations.h for what it answers).
#pragma once

#include "testbed/rest/request_log.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>

namespace zantaro::testbed {

boost::asio::awaitable<void> serveHttpDestination(boost::asio::ip::tcp::socket socket, std::shared_ptr<RequestLog> log);

}  // namespace zantaro::testbed
