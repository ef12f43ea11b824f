#include "server_channel.h"

#include "runtime.h"
#include "utils/logger.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <chrono>
#include <exception>

namespace zantaro::core {

bool passingAcceptError(const boost::system::error_code& error) {
    if (error.category() != boost::system::system_category()) return false;
    switch (error.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
            return true;
        default:
            return false;
    }
}

boost::asio::awaitable<boost::system::error_code> ServerChannel::ListenTCP(Handler handler) {
    namespace asio = boost::asio;
    try {
        for (;;) {
            auto strand = asio::make_strand(Runtime::instance().executor());
            auto [error, socket] = co_await listener_->async_accept(strand, asio::as_tuple(asio::use_awaitable));
            if (error) {
                if (passingAcceptError(error) && listener_->is_open()) {
                    asio::steady_timer pause(listener_->get_executor(), kAcceptPause);
                    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                    continue;
                }
                if (onError_) onError_(error);
                co_return error;
            }
            auto conn = std::make_shared<proxy::TcpStream>(std::move(socket));
            spawnTask(strand, "connection handler", handler(conn));
        }
    } catch (const std::exception& e) {
        log::line(std::string("ListenTCP crashed , err : ") + e.what() + " , \ntrace:");
    }
    co_return boost::system::error_code(boost::asio::error::operation_aborted);
}

}  // namespace zantaro::core
