// The client's direction of a plain HTTP request's relay. Each body goes on
// as it comes, counted through without a copy; each request that follows on
// a kept-alive connection (a destination may keep it open whatever
// `Connection: close` asked) is judged as the first one was and must go to
// the first one's host, whose tunnel this is. The first that may not go on
// ends the connection: nothing of it reaches the destination, which is told
// that nothing more comes (a half-close), and the client learns it from the
// close that follows the destination's, as from a destination that closed
// after its answer. A first request whose body cannot be read gets 400 Bad
// Request instead, as one whose head cannot be read does, provided nothing
// of the destination's has reached the client (the relay sees to that):
// after a byte of an answer, or for a later request, a 400 could be read as
// the answer to another request.
#pragma once

#include "proxy/relay.h"
#include "proxy/wire/http_request_check.h"

#include <optional>
#include <string>
#include <string_view>

namespace zantaro::core::proxy {

// What it carries is counted as the client sent it: a head by the bytes the
// client's head took, not by the head that goes upstream in its place.
class HttpRequestCarrier final : public ClientCarrier {
public:
    // `first` is the verdict on the connection's first request.
    HttpRequestCarrier(RequestRules rules, const RequestVerdict& first);

    // The first request's head as it goes upstream, and the bytes the
    // client's head took: it goes first, counted with the rest.
    void sendFirst(std::string head, std::size_t taken);

    asio::awaitable<CopyEnd> carry(ByteStream& client, ByteStream& upstream,
                                   const std::function<void(std::size_t)>& carried) override;

    std::string_view closingReply() const override;

    // Why a later request was refused, once one was.
    const std::optional<std::string>& refusal() const { return refusal_; }

private:
    // What of `bytes` goes upstream now; `bytes` keeps what is left to look
    // at. Empty, with refusal_ set, when the connection must end.
    std::string_view sift(std::string_view& bytes, ConnectionId connection);
    std::string_view nextHead(std::string_view& bytes, ConnectionId connection);
    std::string_view refuse(std::string why);

    RequestRules rules_;
    std::string host_;  // the first request's, host:port
    RequestBody body_;
    bool upgradeAsked_ = false;  // by the last request: what follows its body may be another protocol's
    bool anotherProtocol_ = false;
    int requests_ = 1;
    std::string head_;      // a later head as far as it came
    std::string outgoing_;  // the bytes that go upstream in place of a head, until written
    std::size_t firstTaken_ = 0;  // the first head's bytes from the client, while it waits to go
    std::optional<std::string> refusal_;
    bool firstBodyUnread_ = false;  // the first request's body could not be read
};

}  // namespace zantaro::core::proxy
