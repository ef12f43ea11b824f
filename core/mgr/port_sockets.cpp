#include "mgr/port_sockets.h"

#include "mgr/port_hold.h"
#include "proxy/tcp_stream.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zantaro::core {

namespace asio = boost::asio;
namespace ip = asio::ip;

namespace {

// Whether sockets at `address` (and its loopback twin) take at least every
// client `sockets` take: listening there again after a failed move stays
// within what the user chose.
bool listensWithin(const PortListeners& sockets, std::string_view address) {
    const auto wanted = placesAt(address);
    const auto now = sockets.places();
    return wanted && now && wanted.value().covers(*now);
}

// The move itself, on the loop that alone touches `held`, which must not
// listen. Never closes `held` unless the sockets at `address` are held and
// sealed. Only the owner moves: no caller writes a move of its own.
MovedSockets moveHeldSockets(const PortListeners& held, std::string_view address) {
    auto bound = holdPortBeside(address, held);
    if (!bound) return {held, false, bound.error(), listensWithin(held, address)};
    if (std::string why = sealBoundBeside(*bound, held); !why.empty()) {
        // A socket of this account listens beside the new ones: the old ones
        // stay, as they were.
        bound->sockets.closeOutside(held);
        return {held, false, std::move(why), listensWithin(held, address)};
    }
    // Those the new ones took over (the loopback pair, a twin) stay open.
    held.closeOutside(bound->sockets);
    return {bound->sockets, true, {}};
}

}  // namespace

PortSockets::PortSockets(PortListeners sockets, State state) {
    set(std::move(sockets), state);
}

PortSockets::State PortSockets::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

PortListeners PortSockets::sockets() const {
    std::lock_guard lock(mutex_);
    return sockets_;
}

bool PortSockets::at(std::string_view address) const {
    const auto wanted = listenEndpoint(address);
    std::lock_guard lock(mutex_);
    return sockets_ && wanted && place_ == wanted.value();
}

boost::asio::ip::tcp::endpoint PortSockets::place() const {
    std::lock_guard lock(mutex_);
    return sockets_ ? place_ : boost::asio::ip::tcp::endpoint{};
}

void PortSockets::set(PortListeners sockets, State state) {
    // Read here, by whoever alone touches them now (their maker, or the
    // turn on their loop).
    boost::system::error_code error;
    const auto place = sockets ? sockets.main->local_endpoint(error) : boost::asio::ip::tcp::endpoint{};
    std::lock_guard lock(mutex_);
    sockets_ = std::move(sockets);
    state_ = sockets_ ? state : State::Gone;
    place_ = place;
}

template <typename Step>
asio::awaitable<void> PortSockets::inTurn(Step step) {
    auto turn = co_await turn_.lock();
    const PortListeners now = sockets();
    if (!now) {
        step(now);
        co_return;
    }
    // Both halves live on one loop, where an instance accepts on them.
    auto onLoop = [&]() -> asio::awaitable<void> {
        step(now);
        co_return;
    };
    co_await asio::co_spawn(now.main->get_executor(), onLoop, asio::use_awaitable);
}

asio::awaitable<std::string> PortSockets::listen(std::string address) {
    std::string failed;
    co_await inTurn([&](const PortListeners& now) {
        if (state_ == State::Listening) return;
        if (state_ != State::Held) {
            failed = listenRefusal(address, "the port's sockets were closed");
            return;
        }
        failed = startListening(now, address);
        if (failed.empty()) set(now, State::Listening);
    });
    co_return failed;
}

asio::awaitable<bool> PortSockets::stopListening() {
    bool kept = true;
    co_await inTurn([&](const PortListeners& now) {
        if (state_ != State::Listening) {
            kept = state_ != State::Gone;
            return;
        }
        const PortListeners held = stopListeningHere(now);
        set(held, State::Held);
        kept = static_cast<bool>(held);
    });
    co_return kept;
}

asio::awaitable<MovedSockets> PortSockets::move(std::string address, PortServer server) {
    MovedSockets outcome;
    co_await inTurn([&](const PortListeners& now) {
        PortListeners held = now;
        // The queue is reset with the listening: a client waiting there
        // would keep the new sockets from being bound beside the old ones.
        if (state_ == State::Listening) held = stopListeningHere(now);
        if (!held) {
            set({}, State::Gone);
            outcome.why = listenRefusal(address, "the port's sockets were closed");
            return;
        }
        set(held, State::Held);
        outcome = moveHeldSockets(held, address);
        set(outcome.sockets, State::Held);
        if (!server.accept || !(outcome.moved || outcome.withinNew) || !server.serves()) return;
        const std::string at = outcome.moved ? address : proxy::endpointText(place());
        if (std::string failed = startListening(outcome.sockets, at); !failed.empty()) {
            outcome.why = std::move(failed);
            return;
        }
        server.accept(outcome.sockets, outcome.moved);
        set(outcome.sockets, State::Listening);
        outcome.listening = true;
    });
    co_return outcome;
}

asio::awaitable<std::string> PortSockets::takeTwin() {
    std::string failed;
    co_await inTurn([&](const PortListeners& now) {
        if (state_ != State::Held || now.twin) return;
        auto twin = holdTwin(now);
        if (!twin) {
            failed = twin.error();
        } else if (twin.value()) {
            PortListeners withTwin = now;
            withTwin.twin = twin.value();
            set(std::move(withTwin), State::Held);
        }
    });
    co_return failed;
}

asio::awaitable<void> PortSockets::letGo() {
    co_await inTurn([&](const PortListeners& now) {
        now.close();
        set({}, State::Gone);
    });
}

}  // namespace zantaro::core
