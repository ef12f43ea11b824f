/*
 * Turns the kernel's text tables of TCP sockets into entries: readTcpTables reads both files,
 * splits them into lines and hands each to parseTcpTableLine, which keeps the local end, state,
 * uid and inode. Lines that do not parse, the header among them, are skipped rather than failing
 * the read.
 */
#include "utils/tcp_table.h"

#include "utils/proc_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

namespace zantaro::core {

namespace ip = boost::asio::ip;

namespace {

template <typename Number>
bool parseNumber(std::string_view text, Number& number, int base) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // The whole text must be consumed, so trailing characters or an empty field fail.
    return error == std::errc() && end == text.data() + text.size();
}

// The next field of `line` separated by spaces, consumed.
std::string_view nextField(std::string_view& line) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return line = {};
    line.remove_prefix(start);
    const size_t end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

// "0100007F:1F90": the kernel prints each 32-bit word of the address as it
// lies in memory, read as a number of this (little-endian) machine.
std::optional<ip::tcp::endpoint> parseEnd(std::string_view text, bool v6) {
    const size_t colon = text.find(':');
    const size_t words = v6 ? 4 : 1;
    if (colon != words * 8) return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    for (size_t word = 0; word < words; ++word) {
        uint32_t value = 0;
        if (!parseNumber(text.substr(word * 8, 8), value, 16)) return std::nullopt;
        // Shifting puts the low byte first whatever the host's byte order.
        for (size_t byte = 0; byte < 4; ++byte)
            bytes[word * 4 + byte] = static_cast<unsigned char>(value >> (8 * byte));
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
    for (auto& field : fields) field = nextField(line);
    // nextField yields empty once the line runs out, so a line of fewer than ten fields ends here.
    if (fields[9].empty()) return std::nullopt;
    TcpTableEntry entry;
    const auto local = parseEnd(fields[1], v6);
    unsigned state = 0;
    // Fields 1, 3, 7 and 9 are the local end, the state in hex, the uid and the inode in decimal.
    if (!local || !parseNumber(fields[3], state, 16) || !parseNumber(fields[7], entry.uid, 10) ||
        !parseNumber(fields[9], entry.inode, 10)) {
        return std::nullopt;
    }
    entry.local = *local;
    entry.state = static_cast<uint8_t>(state);
    return entry;
}

std::vector<TcpTableEntry> readTcpTables() {
    std::vector<TcpTableEntry> entries;
    for (const bool v6 : {false, true}) {
        // A table that cannot be read gives empty text and so no entries.
        const std::string text = readProcFile(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
        std::string_view rest = text;
        while (!rest.empty()) {
            // A last line without a line feed still counts.
            const size_t end = std::min(rest.find('\n'), rest.size());
            if (auto entry = parseTcpTableLine(rest.substr(0, end), v6)) entries.push_back(*entry);
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return entries;
}

}  // namespace zantaro::core
