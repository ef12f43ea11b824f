// Every client connection of a port's server, from its accept until its task
// ends, with the address it came in at: a move of the port ends each one that
// came in where the new sockets take no client, whatever stage it is at (its
// first read, a handshake, the loop check, the upstream's dial, the relay, a
// UDP association's life).
#pragma once

#include "proxy/tcp_stream.h"

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zantaro::core::proxy {

// An address a port's listening socket takes clients at: where it is bound,
// and for an IPv6 one whether it takes IPv6 alone.
struct ClientPlace {
    asio::ip::address address;
    bool v6Only = false;
};

class ClientList : public std::enable_shared_from_this<ClientList> {
public:
    // A connection's entry in the list, from its listing until this goes.
    class Listing {
    public:
        Listing() = default;
        Listing(Listing&& other) noexcept = default;
        Listing& operator=(Listing&& other) noexcept;
        ~Listing();
        // False when the connection was not listed but closed: the port
        // takes no client where it came in any more.
        explicit operator bool() const { return list_ != nullptr; }

    private:
        friend class ClientList;
        Listing(std::shared_ptr<ClientList> list, const TcpStream* conn) : list_(std::move(list)), conn_(conn) {}
        std::shared_ptr<ClientList> list_;
        const TcpStream* conn_ = nullptr;
    };

    // Lists `conn`, which a listener of the port has just accepted. Where
    // the port takes no client at its address any more (a move came between
    // its accept and here), it is closed instead.
    Listing add(std::shared_ptr<TcpStream> conn);
    // The port takes clients only at `places` from now on: each listed
    // connection that came in elsewhere is closed, and so is each later one
    // that did.
    void takeOnly(std::vector<ClientPlace> places);
    std::size_t size();

private:
    void remove(const TcpStream* conn);
    // With m_ held.
    bool takes(const asio::ip::address& at) const;

    std::mutex m_;
    // Each entry holds its connection until its Listing goes, so no later
    // connection takes its key meanwhile.
    std::unordered_map<const TcpStream*, std::shared_ptr<TcpStream>> clients_;
    // None until the first move: a port's first sockets take every client
    // they accept.
    std::optional<std::vector<ClientPlace>> places_;
};

}  // namespace zantaro::core::proxy
