// Every client connection of a port's server, from its accept until its task
// ends, with the address it came in at: a move of the port ends each one that
// came in where the new sockets take no client, whatever stage it is at (its
// first read, a handshake, the loop check, the upstream's dial, the relay, a
// UDP association's life).
#pragma once

#include "port_places.h"
#include "proxy/tcp_stream.h"

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace zantaro::core::proxy {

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
    // The port takes clients only where `places` listen from now on (none:
    // nowhere, its sockets are closed): each listed connection that came in
    // elsewhere is closed, and so is each later one that did.
    void takeOnly(std::optional<PortPlaces> places);
    std::size_t size();

private:
    void remove(const TcpStream* conn);
    // With m_ held.
    bool takes(const asio::ip::address& at) const;

    std::mutex m_;
    // Each entry holds its connection until its Listing goes, so no later
    // connection takes its key meanwhile.
    std::unordered_map<const TcpStream*, std::shared_ptr<TcpStream>> clients_;
    // Unset until the first move: a port's first sockets take every client
    // they accept.
    bool narrowed_ = false;
    std::optional<PortPlaces> places_;
};

}  // namespace zantaro::core::proxy
