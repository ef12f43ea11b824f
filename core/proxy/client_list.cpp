/*
 * Keeps each accepted client connection in a map keyed by its own pointer, under one mutex, until
 * the Listing that add returned is destroyed or overwritten. takeOnly changes which local
 * addresses the port takes and closes listed connections that came in elsewhere. add closes a
 * newcomer at such an address instead of listing it.
 */
#include "proxy/client_list.h"

#include <utility>

namespace zantaro::core::proxy {

ClientList::Listing& ClientList::Listing::operator=(Listing&& other) noexcept {
    // Moving into a Listing that already holds an entry first removes that entry.
    if (this != &other) {
        if (list_) list_->remove(conn_);
        list_ = std::move(other.list_);
        // The source is left with a null list and key, so its destructor removes nothing.
        conn_ = std::exchange(other.conn_, nullptr);
    }
    return *this;
}

ClientList::Listing::~Listing() {
    if (list_) list_->remove(conn_);
}

ClientList::Listing ClientList::add(std::shared_ptr<TcpStream> conn) {
    {
        std::lock_guard lock(m_);
        // The check and the emplace sit under the same lock as takeOnly's update. A connection
        // accepted just before a move is either listed and then closed by takeOnly, or closed
        // here.
        if (takes(conn->localEndpoint().address())) {
            const TcpStream* key = conn.get();
            clients_.emplace(key, std::move(conn));
            return Listing(shared_from_this(), key);
        }
    }
    // Closed outside the lock; the empty Listing returned converts to false.
    conn->close();
    return {};
}

void ClientList::takeOnly(std::optional<PortPlaces> places) {
    std::vector<std::shared_ptr<TcpStream>> outside;
    {
        std::lock_guard lock(m_);
        narrowed_ = true;
        places_ = std::move(places);
        for (const auto& [key, conn] : clients_) {
            if (!takes(conn->localEndpoint().address())) outside.push_back(conn);
        }
    }
    // Each ends on its own loop; it stays listed until its task ends, as
    // every connection does.
    for (const auto& conn : outside) conn->close();
}

std::size_t ClientList::size() {
    std::lock_guard lock(m_);
    return clients_.size();
}

void ClientList::remove(const TcpStream* conn) {
    std::lock_guard lock(m_);
    clients_.erase(conn);
}

bool ClientList::takes(const asio::ip::address& at) const {
    // Before the first move every address is taken; after one, unset places take none.
    return !narrowed_ || (places_ && places_->takes(at));
}

}  // namespace zantaro::core::proxy
