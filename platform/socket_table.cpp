/*
 * Reads the kernel's TCP tables, /proc/net/tcp and tcp6, into entries and answers from them which
 * account owns one connection. readTcpTables reads each file whole, cuts it into lines and hands
 * each line to parseTcpTableLine, which takes ten space-separated fields and decodes both hex
 * endpoints with parseEnd; the header and any line that does not parse are dropped.
 * tcpSocketOwnerInTable scans those entries for a connection with both ends matching. The folder
 * the files come from is shared state behind a mutex, so tests can point it elsewhere between
 * reads.
 */
#include "socket_table.h"

#include "file_io.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

namespace zantaro::net {
namespace {

namespace ip = boost::asio::ip;

// The folder tests may set and every read builds its path from; the mutex covers a change made
// while another thread reads.
struct Folder {
    std::mutex mutex;
    std::string path;  // empty: /proc/net
};

Folder& folder() {
    // Allocated once and never freed, so no destructor runs at exit and a read late in shutdown
    // still finds it.
    static auto* value = new Folder;
    return *value;
}

std::string tablePath(const char* name) {
    // The lock is held only while the path is built, not while the file is read.
    std::lock_guard lock(folder().mutex);
    return (folder().path.empty() ? std::string("/proc/net") : folder().path) + "/" + name;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& number, int base) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // Only a number that fills the whole text counts: an empty field, "1F90x" or a value too big
    // for Number fails.
    return error == std::errc() && end == text.data() + text.size();
}

// The next field of `line`, separated by spaces, consumed.
std::string_view nextField(std::string_view& line) {
    // Leading spaces are skipped; when nothing but spaces is left, both the line and the field
    // become empty. Example: "  1 AB" gives "1" and leaves " AB".
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return line = {};
    line.remove_prefix(start);
    const size_t end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

// "0100007F:1F90": the kernel writes each 32-bit word of the address as it
// lies in memory, read as a number of this machine's byte order.
std::optional<ip::tcp::endpoint> parseEnd(std::string_view text, bool v6) {
    const size_t colon = text.find(':');
    const size_t words = v6 ? 4 : 1;
    // Each word is exactly 8 hex digits, so the colon must sit at offset 8 for IPv4 and 32 for
    // IPv6.
    if (colon != words * 8) return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    for (size_t word = 0; word < words; ++word) {
        uint32_t value = 0;
        if (!parseNumber(text.substr(word * 8, 8), value, 16)) return std::nullopt;
        std::memcpy(bytes.data() + word * 4, &value, 4);
    }
    unsigned port = 0;
    if (!parseNumber(text.substr(colon + 1), port, 16) || port > 0xFFFF) return std::nullopt;
    ip::address address;
    if (v6) {
        address = ip::address_v6(bytes);
    } else {
        address = ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]});
    }
    return ip::tcp::endpoint(address, static_cast<unsigned short>(port));
}

}  // namespace

std::optional<TcpTableEntry> parseTcpTableLine(std::string_view line, bool v6) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::array<std::string_view, 10> fields;
    // Fields past the end of a short line come out empty, so a line with fewer than ten fields
    // fails the check below; the header gets past it but fails in parseEnd.
    for (auto& field : fields) field = nextField(line);
    if (fields[9].empty()) return std::nullopt;
    TcpTableEntry entry;
    const auto local = parseEnd(fields[1], v6);
    const auto remote = parseEnd(fields[2], v6);
    unsigned state = 0;
    // The state is hex and the uid and inode decimal, as the kernel writes them.
    if (!local || !remote || !parseNumber(fields[3], state, 16) || !parseNumber(fields[7], entry.uid, 10) ||
        !parseNumber(fields[9], entry.inode, 10)) {
        return std::nullopt;
    }
    entry.local = *local;
    entry.remote = *remote;
    entry.state = static_cast<uint8_t>(state);
    return entry;
}

TcpTables readTcpTables() {
    TcpTables tables;
    for (const bool v6 : {false, true}) {
        const auto text = file_io::readFile(tablePath(v6 ? "tcp6" : "tcp"));
        if (!text) {
            // Only the errno of the first failed read is kept, and a missing table does not stop
            // the other from being read.
            if (tables.error == 0) tables.error = errno;
            continue;
        }
        tables.read = true;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const size_t end = std::min(rest.find('\n'), rest.size());
            if (auto entry = parseTcpTableLine(rest.substr(0, end), v6)) tables.entries.push_back(*entry);
            // The min keeps a last line without a newline from stepping past the end.
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return tables;
}

SocketOwner tcpSocketOwnerInTable(const ip::tcp::endpoint& self, const ip::tcp::endpoint& peer) {
    const TcpTables tables = readTcpTables();
    // An IPv4 connection may be an IPv6 socket's, written in IPv6 form.
    const ip::address selfAddress = plainAddress(self.address());
    const ip::address peerAddress = plainAddress(peer.address());
    for (const TcpTableEntry& entry : tables.entries) {
        // Listeners are skipped so that only a connection can match; ports are compared first,
        // before the address conversions.
        if (entry.listening() || entry.local.port() != self.port() || entry.remote.port() != peer.port()) continue;
        if (plainAddress(entry.local.address()) != selfAddress || plainAddress(entry.remote.address()) != peerAddress) {
            continue;
        }
        return {SocketOwner::Found::Yes, entry.uid, entry.inode, {}};
    }
    // With no match, NoSuchSocket needs at least one table read; with neither read the answer is
    // Unknown with the first error's text.
    if (tables.read) return {SocketOwner::Found::NoSuchSocket, 0, 0, {}};
    return {SocketOwner::Found::Unknown, 0, 0,
            std::string("the socket tables cannot be read: ") + std::strerror(tables.error)};
}

void setSocketTableFolderForTesting(std::string path) {
    std::lock_guard lock(folder().mutex);
    folder().path = std::move(path);
}

}  // namespace zantaro::net
