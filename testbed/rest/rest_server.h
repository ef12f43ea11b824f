// Plain HTTP/1.1 on loopback for the service's REST API and the testbed's
// control routes. It knows no route: it reads a request, applies the scripted
// REST faults to service routes, logs them, and hands them to the router.
#pragma once

#include "testbed/faults.h"
#include "testbed/rest/request_log.h"
#include "testbed/rest/router.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>

namespace zantaro::testbed {

class RestServer : public std::enable_shared_from_this<RestServer> {
public:
    RestServer(boost::asio::any_io_executor executor, const boost::asio::ip::tcp::endpoint& endpoint,
               std::shared_ptr<const Router> router, Faults& faults, RequestLog& log);

    uint16_t port() const { return port_; }
    void start();

private:
    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);
    boost::asio::awaitable<RestResponse> answer(RestRequest request);

    boost::asio::ip::tcp::acceptor acceptor_;
    uint16_t port_;
    std::shared_ptr<const Router> router_;
    Faults& faults_;
    RequestLog& log_;
};

}  // namespace zantaro::testbed
