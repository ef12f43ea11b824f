#include "proxy/http_request_carrier.h"

#include "proxy/copy_loop.h"
#include "proxy/errors.h"
#include "proxy/tcp_stream.h"
#include "proxy/wire/http_forward_head.h"
#include "proxy/wire/http_replies.h"
#include "utils/logger.h"

#include <strings.h>
#include <algorithm>

namespace zantaro::core::proxy {
namespace {

bool sameHost(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// What an HTTP/2 client sends first over a connection it upgraded to h2c.
bool http2Preface(const RequestLine& line) {
    return line.Method == "PRI" && line.hostOrURL == "*";
}

}  // namespace

HttpRequestCarrier::HttpRequestCarrier(RequestRules rules, const RequestVerdict& first)
    : rules_(std::move(rules)), host_(first.host), body_(first.body), upgradeAsked_(first.upgrade) {}

void HttpRequestCarrier::sendFirst(std::string head, std::size_t taken) {
    outgoing_ = std::move(head);
    firstTaken_ = taken;
}

asio::awaitable<CopyEnd> HttpRequestCarrier::carry(ByteStream& client, ByteStream& upstream,
                                                   const std::function<void(std::size_t)>& carried) {
    if (firstTaken_ > 0) {
        auto written = co_await upstream.write(asio::buffer(outgoing_));
        const bool whole = written.bytes == outgoing_.size();
        if (whole) carried(firstTaken_);
        firstTaken_ = 0;
        // A relay can last hours: it does not hold the head.
        std::string().swap(outgoing_);
        if (written.error) co_return CopyEnd{false, written.error};
        if (!whole) co_return CopyEnd{false, ProxyErrc::short_write};
    }
    // The buffers and the room as ioCopyPool takes them (see there): a bulk
    // upload between two sockets moves in large buffers.
    const bool growForBulk = dynamic_cast<TcpStream*>(&client) && dynamic_cast<TcpStream*>(&upstream);
    std::optional<BufferPool::Buffer> buffer;
    bool bulk = false;
    // The client's bytes looked at since the last write: a head is counted
    // once it went, by what the client sent for it.
    std::size_t taken = 0;
    for (;;) {
        if (!buffer) {
            auto ready = co_await client.waitReadable();
            if (ready) co_return CopyEnd{true, ready};
        }
        const std::size_t wantedRoom = bulk ? BufferPool::kBulkBufferSize : BufferPool::kBufferSize;
        std::size_t room = upstream.reserveWrite(wantedRoom);
        if (room == 0) {
            buffer.reset();
            auto granted = co_await upstream.waitWritable(wantedRoom);
            if (granted.error) co_return CopyEnd{false, granted.error};
            room = granted.bytes;
        }
        if (!buffer) buffer.emplace(takeRelayBuffer(bulk));
        const std::size_t wanted = std::min(room, buffer->size());
        auto read = co_await client.readSome(asio::buffer(buffer->data(), wanted));
        std::string_view bytes(reinterpret_cast<const char*>(buffer->data()), read.bytes);
        while (!bytes.empty()) {
            const std::size_t before = bytes.size();
            const std::string_view out = sift(bytes, client.connection());
            taken += before - bytes.size();
            // Nothing more is taken from the client: the destination is told
            // so, as by a client that closed its sending side, and what it
            // still answers reaches the client before the connection ends.
            if (refusal_) co_return CopyEnd{true, asio::error::eof};
            if (out.empty()) continue;
            auto written = co_await upstream.write(asio::buffer(out.data(), out.size()));
            // Part of a body went as it came; part of a head, as far as the client's.
            if (written.bytes > 0) carried(written.bytes == out.size() ? taken : std::min(written.bytes, taken));
            taken = 0;
            if (written.error) co_return CopyEnd{false, written.error};
            if (written.bytes != out.size()) co_return CopyEnd{false, ProxyErrc::short_write};
        }
        if (read.error) co_return CopyEnd{true, read.error};
        if (read.bytes == 0) co_return CopyEnd{true, asio::error::eof};
        bulk = growForBulk && read.bytes >= BufferPool::kBufferSize;
        if (read.bytes < wanted || bulk) buffer.reset();
    }
}

std::string_view HttpRequestCarrier::sift(std::string_view& bytes, ConnectionId connection) {
    std::string_view out;
    if (anotherProtocol_) {
        std::swap(out, bytes);
    } else if (!body_.ended()) {
        const BodyStep step = body_.take(bytes);
        if (!step.error.empty()) {
            firstBodyUnread_ = requests_ == 1;
            return refuse("its body: " + step.error);
        }
        out = bytes.substr(0, step.body);
        bytes.remove_prefix(step.body);
    } else {
        out = nextHead(bytes, connection);
    }
    return out;
}

std::string_view HttpRequestCarrier::nextHead(std::string_view& bytes, ConnectionId connection) {
    // A client may send an empty line or two between requests (RFC 9112,
    // section 2.2): they go nowhere.
    if (head_.empty()) {
        const size_t text = bytes.find_first_not_of("\r\n");
        bytes.remove_prefix(text == std::string_view::npos ? bytes.size() : text);
        if (bytes.empty()) return {};
    }
    // A head in the making is below the limit, or the scan would have refused it.
    const size_t before = head_.size();
    const size_t taken = std::min(bytes.size(), kMaxRequestHead - before);
    head_.append(bytes.substr(0, taken));
    auto scan = scanRequestHead(head_);
    if (scan.status == ParseStatus::NeedMore) {
        bytes.remove_prefix(taken);
        return {};
    }
    if (upgradeAsked_ && (scan.status == ParseStatus::Invalid || http2Preface(scan.value.line))) {
        // The destination switched protocols: from here on the bytes are
        // another protocol's, carried as a CONNECT tunnel carries them.
        anotherProtocol_ = true;
        bytes.remove_prefix(taken);
        outgoing_ = std::move(head_);
        head_.clear();
        return outgoing_;
    }
    ++requests_;
    if (scan.status == ParseStatus::Invalid) return refuse(scan.error);
    bytes.remove_prefix(scan.consumed - before);
    head_.clear();

    const RequestLine& line = scan.value.line;
    if (line.Method == "CONNECT") return refuse("a CONNECT behind a plain request");
    RequestVerdict verdict = judgeRequest(line, scan.value.bytes, rules_);
    if (verdict.refusal != RequestRefusal::None) return refuse(std::move(verdict.why));
    if (!sameHost(verdict.host, host_)) {
        return refuse("it goes to " + verdict.host + ", the connection's tunnel to " + host_);
    }
    log::line(connection, line.Method + ":" + targetForLog(line.hostOrURL));
    body_ = RequestBody(verdict.body);
    upgradeAsked_ = verdict.upgrade;
    outgoing_ = forwardHead(scan.value.bytes, verdict.loginHeader);
    return outgoing_;
}

std::string_view HttpRequestCarrier::closingReply() const {
    return firstBodyUnread_ ? kReplyBadRequest : std::string_view();
}

std::string_view HttpRequestCarrier::refuse(std::string why) {
    refusal_ = "request " + std::to_string(requests_) + " on the connection refused: " + why;
    return {};
}

}  // namespace zantaro::core::proxy
