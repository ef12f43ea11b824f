// The one owner of a port's sockets. The registry keeps one for each of its
// ports, and the local API one for its port. The sockets are in one state at
// a time:
//
//   state      sockets                                      clients
//   Held       bound, the core's alone                      refused at once
//   Listening  the same, listening for an instance          served
//   Gone       none (let go, or closed under the owner)     -
//
// and change only through the operations below, one at a time per port (a
// port's turn), each run on the sockets' own loop: no two threads touch one
// socket object, and a free, a start and a move of one port come one after
// another, never into each other. A move stops listening first, which resets
// the clients still in the accept queue (a queued connection does not carry
// SO_REUSEPORT, so no socket could be bound beside it), binds the new sockets
// beside the old, seals them and only then closes the old ones; when the new
// ones cannot be had it keeps the old ones, the core's alone again. A port's
// loopback pair (PortListeners::loopback), where the address covers no
// loopback, is bound in every state but Gone and never listens; a move to
// an address that covers loopback takes it over as the listening sockets,
// and one away from loopback keeps the old ones as the pair. A forward's
// instance takes the sockets the move leaves, listening, within the move's
// own turn: the instance, and every connection it serves, runs on.
#pragma once

#include "listen_address.h"
#include "utils/async_mutex.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zantaro::core {

// What a move left: the port's sockets (the new ones, or the old ones kept,
// held), whether they are the new ones, and why not.
struct MovedSockets {
    PortListeners sockets;
    bool moved = false;
    std::string why;
    // Not moved: whether the old sockets take no client the new address
    // would not, so that they may listen again.
    bool withinNew = false;
    // Whether they listen again, for the port's server.
    bool listening = false;
};

// Who serves a forward's port across a move, asked within the move's turn,
// so that no stop of the port comes between the move and the instance's
// taking the sockets.
struct PortServer {
    // Whether it still serves the port (a kill may have ended it meanwhile).
    std::function<bool()> serves;
    // Accepts on the sockets, which listen again: the new ones (`moved`) or
    // the old ones kept.
    std::function<void(const PortListeners& sockets, bool moved)> accept;
};

class PortSockets {
public:
    enum class State { Held, Listening, Gone };

    PortSockets(PortListeners sockets, State state);
    PortSockets(const PortSockets&) = delete;
    PortSockets& operator=(const PortSockets&) = delete;

    State state() const;
    // The sockets as they are now, for an instance to accept on or a count.
    PortListeners sockets() const;
    uint64_t size() const { return sockets().size(); }
    // Whether they are bound where `address` names.
    bool at(std::string_view address) const;
    // Where they are bound; none when Gone.
    boost::asio::ip::tcp::endpoint place() const;

    // Held → Listening; empty, or why not (then it stays held).
    boost::asio::awaitable<std::string> listen(std::string address);
    // Listening → Held: the instance's accept loops end and its queued
    // clients are reset. False when a socket was closed under the owner
    // (the process ending): then it is Gone.
    boost::asio::awaitable<bool> stopListening();
    // To `address`, stopping first where it listens: the new sockets are
    // bound beside the old ones and sealed before those close. It is Held
    // afterwards, at the new address or still at the old one. The only move
    // of a port's sockets there is. With a server that still serves the
    // port, it listens again wherever it may (at the new address, or at an
    // old one within it) and the server accepts there.
    boost::asio::awaitable<MovedSockets> move(std::string address, PortServer server = {});
    // Closes the sockets: Gone.
    boost::asio::awaitable<void> letGo();
    // Held sockets that were held without their loopback twin (another
    // socket had it then, holdPortTwinIfFree) bind it now; empty, or why
    // not (then they stay as they were).
    boost::asio::awaitable<std::string> takeTwin();

private:
    // Runs `step` on the sockets' loop within the port's turn.
    template <typename Step>
    boost::asio::awaitable<void> inTurn(Step step);
    void set(PortListeners sockets, State state);

    AsyncMutex turn_;
    mutable std::mutex mutex_;  // guards what follows for readers off the turn
    PortListeners sockets_;
    State state_;
    // Where the sockets are bound, read once on their loop.
    boost::asio::ip::tcp::endpoint place_;
};

}  // namespace zantaro::core
