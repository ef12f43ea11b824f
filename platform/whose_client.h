// Whose client a connection is, decided in one place for every listener of
// the process. A client is of this machine when the kernel names its socket
// (socket_owner.h). The kernel is asked whenever the client may be of this
// machine: a client of a loopback listener, a loopback client, or one whose
// address is the very address it reached. Any other client is on the network
// and has no account here.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zantaro::net {

// Who is behind a connection.
struct ClientOwner {
    enum class Kind : uint8_t {
        Own,           // a socket of this process's account, or of root (which reaches anything anyway)
        OtherAccount,  // a socket of another account of this machine
        Network,       // a client elsewhere, with no account of this machine; not asked about
        Gone,          // of this machine, but no process holds its socket any more
        Untold,        // of this machine, and the kernel gave no answer (`why`)
    };
    Kind kind = Kind::Untold;
    std::optional<uid_t> uid;  // for Own and OtherAccount
    std::string why;           // for Untold
};

// The listeners that ask, and what each makes of a client. "Diagnostics
// fail": the kernel's socket diagnostics gave no answer (a kernel where they
// cannot be loaded, say).
//
//   listener          own        other account  network      gone     diagnostics fail
//   DescriptorShare   own        counted        counted      counted  own (1)
//   LocalApi          served     refused (2)    served       refused  refused (2)
//   UdpAssociate      its uid    its uid        no account   refused  refused (3)
//   SignInAnswer      served     refused        refused      refused  refused
//   AppChannel        served (4) refused        refused      refused  as the socket tables say (5)
//
// (1) Counted: toward the share other accounts' connections may hold. The
//     share is a bound on others; where the kernel answers no question,
//     refusing the user's own past a quarter of the descriptors would hurt
//     only the user, so every client counts as the user's (the reserve says so
//     in its log, once).
// (2) On loopback. On a network address, which the user chose to serve,
//     every client is served as any other of the network is.
// (3) A datagram is taken only from a socket of the account of the client
//     that asked; without that account, any account's datagram would pass.
// (4) Only a socket of this very process (the core is in it), found among
//     its open descriptors by the inode the kernel names.
// (5) The link carries everything the window shows, and the window would
//     show nothing without it: the kernel's socket tables (/proc/net/tcp and
//     tcp6, socket_table.h) name the client socket's account and inode, and
//     the client is judged by them as in the other columns. Where those
//     cannot be read either, the link is not made.
// A socket the kernel holds with no process (closed while its connection
// winds down) is gone: the kernel names root for it, which says nothing.
enum class Listener : uint8_t { DescriptorShare, LocalApi, UdpAssociate, SignInAnswer, AppChannel };

struct ClientVerdict {
    ClientOwner owner;
    // Whether the listener counts the client as the user's own.
    bool own = false;
    // Why the listener does not serve the client; nothing when it does.
    std::optional<std::string> refusal;
};

// `local` and `remote`: the ends of the connection the listener accepted.
ClientVerdict whoseClient(Listener listener, const boost::asio::ip::tcp::endpoint& local,
                          const boost::asio::ip::tcp::endpoint& remote);

// The same for the accepted connection on `descriptor`, its ends read from it.
ClientVerdict whoseClient(Listener listener, int descriptor);

}  // namespace zantaro::net
