// A forwarded port served by a real instance on loopback, for tests.
#pragma once

#include "local_proxy.h"
#include "runtime.h"
#include "settings.h"
#include "support/core_async.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace zantaro::test {

// Instances report their traffic to the service base URL; tests without a
// service send those reports to a closed loopback port.
inline void keepReportsOnLoopback() {
    core::Settings::instance().serviceBaseUrl.set("http://127.0.0.1:9");
}

struct RunningInstance {
    std::shared_ptr<core::SProxy> instance;
    uint16_t port = 0;
    std::future<boost::system::error_code> listening;

    // `upstream` is "host:port"; `quic` false keeps every request on the direct path.
    RunningInstance(const std::string& upstream, const std::string& user, const std::string& password, bool quic,
                    const std::string& localAddress = "127.0.0.1:0") {
        if (core::Settings::instance().serviceBaseUrl.get() == core::kDefaultServiceBaseUrl) keepReportsOnLoopback();
        auto made = core::BindingInstanceProxy("socks5://" + upstream, user, password, localAddress, "sock", {});
        if (!made) throw std::runtime_error(made.error());
        instance = made.value();
        auto listener = instance->MakeNet();
        if (!listener) throw std::runtime_error(listener.error());
        port = listener.value().main->local_endpoint().port();
        listening =
            asio::co_spawn(core::Runtime::instance().executor(), instance->Listen(listener.value()), asio::use_future);
        if (!eventually([&] { return instance->server() != nullptr; })) throw std::runtime_error("never served");
        if (!quic) instance->server()->upstream()->Socks5Only = true;
    }
    ~RunningInstance() {
        instance->Close();
        listening.wait_for(std::chrono::seconds(5));
    }
    std::shared_ptr<core::Proxy> server() const { return instance->server(); }
};

}  // namespace zantaro::test
