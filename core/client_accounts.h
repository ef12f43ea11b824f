// Whose client an accepted connection is, for the bound on other accounts'
// connections (core/descriptor_reserve.h), as platform/whose_client.h
// decides it for the descriptor share. The reserve asks only once
// connections that may be other accounts' come near their share.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace zantaro::core {

struct ClientAccount {
    // The account this process runs under, or root (which reaches anything
    // anyway); also when the kernel could not be asked: a failing question
    // never refuses the user.
    bool own = false;
    // The client socket's owner when the kernel named one; nothing for a
    // client on the network (no account of this machine) or one gone.
    std::optional<uid_t> uid;
    // A client of this machine whose socket was gone before its account
    // could be learnt (it closed as it connected).
    bool gone = false;
};

// `local` and `remote`: the accepted connection's ends. A client on the
// network is not asked about: it counts as another account's.
ClientAccount clientAccount(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote);

// How many clients' accounts were asked for since the process started.
uint64_t clientQuestionsForTesting();

}  // namespace zantaro::core
