// A client connection's name in the log: "c42", from a count the process
// keeps, taken when a port accepts the connection. Every line about the
// connection carries it at the front (log::line(ConnectionId, ...)), so one
// client's story can be read out of a busy log. It stays a number until a
// line is written.
#pragma once

#include <cstdint>

namespace zantaro::core {

class ConnectionId {
public:
    // No connection's: a line with it carries no id.
    constexpr ConnectionId() = default;
    // The process's next id, from c1 on; any thread.
    static ConnectionId next();

    uint64_t value() const { return value_; }
    explicit operator bool() const { return value_ != 0; }
    friend bool operator==(ConnectionId, ConnectionId) = default;

private:
    explicit constexpr ConnectionId(uint64_t value) : value_(value) {}

    uint64_t value_ = 0;
};

}  // namespace zantaro::core
