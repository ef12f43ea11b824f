#include "client_accounts.h"

#include "socket_owner.h"
#include "utils/ip_address.h"
#include "utils/logger.h"

#include <unistd.h>

#include <atomic>

namespace zantaro::core {
namespace {

std::atomic<uint64_t> questionsAsked{0};
std::atomic<bool> failureLogged{false};

}  // namespace

ClientAccount clientAccount(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote) {
    const auto client = unmapped(remote.address());
    if (!client.is_loopback() && client != unmapped(local.address())) return {};  // on the network
    ++questionsAsked;
    // The client's socket is the one whose own end is the connection's remote end.
    const net::SocketOwner owner = net::tcpSocketOwner(remote, local);
    switch (owner.found) {
        case net::SocketOwner::Found::Yes:
            return {owner.uid == ::geteuid() || owner.uid == 0, owner.uid};
        case net::SocketOwner::Found::NoSuchSocket:
            return {};  // gone before it was asked about
        case net::SocketOwner::Found::Unknown:
            break;
    }
    if (!failureLogged.exchange(true)) {
        log::line("The accounts behind connections cannot be learnt (" + owner.error +
                  "): every client on this machine counts as the user's own");
    }
    return {.own = true, .uid = std::nullopt};
}

uint64_t clientQuestionsForTesting() {
    return questionsAsked.load();
}

}  // namespace zantaro::core
