#include "socket_table.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace zantaro::net {
namespace {

namespace ip = boost::asio::ip;

// TCP_LISTEN of the kernel's states, as the tables write it.
constexpr unsigned kListenState = 0x0A;

struct Folder {
    std::mutex mutex;
    std::string path;  // empty: /proc/net
};

Folder& folder() {
    static auto* value = new Folder;
    return *value;
}

std::string tablePath(const char* name) {
    std::lock_guard lock(folder().mutex);
    return (folder().path.empty() ? std::string("/proc/net") : folder().path) + "/" + name;
}

// An address as a table writes it: each 32-bit word of the address as the
// kernel holds it, in hex, in this machine's byte order.
std::optional<ip::address> parseAddress(const char* hex) {
    const size_t length = std::strlen(hex);
    if (length != 8 && length != 32) return std::nullopt;
    unsigned char bytes[16];
    for (size_t word = 0; word < length / 8; ++word) {
        char digits[9];
        std::memcpy(digits, hex + 8 * word, 8);
        digits[8] = '\0';
        char* end = nullptr;
        const auto value = static_cast<uint32_t>(std::strtoul(digits, &end, 16));
        if (end != digits + 8) return std::nullopt;
        std::memcpy(bytes + 4 * word, &value, 4);
    }
    if (length == 8) {
        ip::address_v4::bytes_type v4;
        std::memcpy(v4.data(), bytes, 4);
        return ip::address_v4(v4);
    }
    ip::address_v6::bytes_type v6;
    std::memcpy(v6.data(), bytes, 16);
    return ip::address_v6(v6);
}

struct Searched {
    bool read = false;  // the table could be opened
    std::optional<SocketOwner> found;
    int error = 0;
};

// The row of `table` whose ends are `self` and `peer` (listeners aside).
Searched search(const char* table, const ip::tcp::endpoint& self, const ip::tcp::endpoint& peer) {
    Searched searched;
    FILE* file = std::fopen(tablePath(table).c_str(), "re");
    if (!file) {
        searched.error = errno;
        return searched;
    }
    searched.read = true;
    const ip::address selfAddress = plainAddress(self.address());
    const ip::address peerAddress = plainAddress(peer.address());
    char line[512];
    // The first line names the columns.
    if (!std::fgets(line, sizeof line, file)) {
        std::fclose(file);
        return searched;
    }
    while (!searched.found && std::fgets(line, sizeof line, file)) {
        char localHex[33];
        char remoteHex[33];
        unsigned localPort = 0;
        unsigned remotePort = 0;
        unsigned state = 0;
        unsigned uid = 0;
        uint64_t inode = 0;
        if (std::sscanf(line, " %*u: %32[0-9A-Fa-f]:%x %32[0-9A-Fa-f]:%x %x %*x:%*x %*x:%*x %*x %u %*d %" SCNu64,
                        localHex, &localPort, remoteHex, &remotePort, &state, &uid, &inode) != 7) {
            continue;
        }
        if (state == kListenState || localPort != self.port() || remotePort != peer.port()) continue;
        const auto local = parseAddress(localHex);
        const auto remote = parseAddress(remoteHex);
        if (!local || !remote || plainAddress(*local) != selfAddress || plainAddress(*remote) != peerAddress) continue;
        searched.found = SocketOwner{SocketOwner::Found::Yes, static_cast<uid_t>(uid), inode, {}};
    }
    std::fclose(file);
    return searched;
}

}  // namespace

SocketOwner tcpSocketOwnerInTable(const ip::tcp::endpoint& self, const ip::tcp::endpoint& peer) {
    // An IPv4 connection may also be an IPv6 socket's, written in IPv6 form.
    const bool v4 = plainAddress(self.address()).is_v4();
    bool read = false;
    int error = 0;
    for (const char* table : {"tcp", "tcp6"}) {
        if (!v4 && std::strcmp(table, "tcp") == 0) continue;
        const Searched searched = search(table, self, peer);
        if (searched.found) return *searched.found;
        read = read || searched.read;
        if (!searched.read && error == 0) error = searched.error;
    }
    if (read) return {SocketOwner::Found::NoSuchSocket, 0, 0, {}};
    return {SocketOwner::Found::Unknown, 0, 0, std::string("the socket tables cannot be read: ") + std::strerror(error)};
}

void setSocketTableFolderForTesting(std::string path) {
    std::lock_guard lock(folder().mutex);
    folder().path = std::move(path);
}

}  // namespace zantaro::net
