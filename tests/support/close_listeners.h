// Closing a port's listeners from a test thread: on their own loop, which
// alone touches them, and waiting until they are closed, so the port can be
// listened on again at once.
#pragma once

#include "listen_address.h"

#include <boost/asio/post.hpp>

#include <future>

namespace zantaro::test {

inline void closeListeners(const core::PortListeners& listeners) {
    if (!listeners) return;
    std::promise<void> closed;
    boost::asio::post(listeners.main->get_executor(), [&] {
        listeners.close();
        closed.set_value();
    });
    closed.get_future().wait();
}

}  // namespace zantaro::test
