// A direct connection to the upstream dialled and logged in while a client's
// own handshake is still under way (or the port's spare, logged in before the
// client came), so that its request, once known, goes out at once instead of
// after a dial of its own. It lives on the client
// connection's executor: every call comes from there.
#pragma once

#include "proxy/errors.h"
#include "proxy/pending_completion.h"
#include "proxy/spare_login.h"
#include "proxy/tcp_stream.h"
#include "proxy/wire/credentials.h"
#include "zantaro/expected.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace zantaro::core::proxy {

class DirectAhead : public std::enable_shared_from_this<DirectAhead> {
public:
    // A logged-in connection (none once abandoned), or why there is none.
    using Outcome = Expected<std::shared_ptr<TcpStream>, Failure>;

    // Starts on `executor` the dial and the login, or takes the spare
    // `spares` holds for this upstream; `upstream` names the upstream they go
    // to (its count of replacements).
    static std::shared_ptr<DirectAhead> start(const asio::any_io_executor& executor, std::string proxyUrl,
                                              Credentials auth, uint64_t upstream,
                                              std::shared_ptr<SpareLogin> spares = nullptr);

    uint64_t upstream() const { return upstream_; }
    // Its connection was logged in before its client came: the upstream may
    // have given up on it just as the request went out. Known once taken.
    bool wasSpare() const { return spare_; }

    // The dial's outcome, once it is there; the connection is the taker's.
    asio::awaitable<Outcome> take();
    // Nobody will take it: its connection closes now, or as soon as its dial
    // ends, without a login when it has not begun. Harmless after take().
    void abandon();

    explicit DirectAhead(uint64_t upstream) : upstream_(upstream) {}

private:
    asio::awaitable<void> run(std::string proxyUrl, Credentials auth, std::shared_ptr<SpareLogin> spares);
    // Sets the outcome of a dial and login of its own.
    asio::awaitable<void> dialAndLogIn(std::string proxyUrl, Credentials auth);

    const uint64_t upstream_;
    bool spare_ = false;
    bool done_ = false;
    bool abandoned_ = false;
    Outcome outcome_{nullptr};
    // The connection while its login runs, so an abandon can cut it short.
    std::shared_ptr<TcpStream> loggingIn_;
    PendingCompletion taker_;
};

}  // namespace zantaro::core::proxy
