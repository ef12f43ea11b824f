#include "proxy/relay.h"

#include "proxy/closing_reply.h"
#include "proxy/copy_loop.h"
#include "proxy/splice_loop.h"
#include "proxy/tcp_stream.h"
#include "runtime.h"
#include "timeouts.h"
#include "utils/clock.h"
#include "utils/logger.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>

namespace zantaro::core::proxy {
namespace {

using namespace boost::asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

// One relay's shared state. Both directions and the watchdog run on the same
// executor (the tunnel's strand, or one single-threaded loop), so no field
// needs a lock.
struct RelayState {
    RelayState(asio::any_io_executor executor, StreamPtr client, StreamPtr upstream,
               std::shared_ptr<ClientCarrier> carrier)
        : client(std::move(client)), upstream(std::move(upstream)), carrier(std::move(carrier)), watchdog(executor) {}

    StreamPtr client;
    StreamPtr upstream;
    std::shared_ptr<ClientCarrier> carrier;
    bool ended[2] = {false, false};
    bool closing = false;
    bool finished = false;
    // The carrier's closing reply goes to the client in place of the
    // destination's answer, once both directions ended.
    bool replacesAnswer = false;
    bool haveFirst = false;
    RelayEnd first;
    // Bytes carried by each direction, written only by that direction.
    uint64_t carried[2] = {0, 0};
    Clock::time_point lastActivity = Clock::now();
    asio::steady_timer watchdog;
    Timeouts timeouts = Timeouts::current();

    void closeBoth() {
        closing = true;
        client->close();
        upstream->close();
    }
};

// A half-closed relay waits for its other side only as long as bytes move.
asio::awaitable<void> watchHalfClosed(std::shared_ptr<RelayState> state) {
    const auto limit = state->timeouts.halfClosedIdle;
    while (!state->finished && !state->closing) {
        state->watchdog.expires_at(state->lastActivity + limit);
        auto [error] = co_await state->watchdog.async_wait(asio::as_tuple(asio::use_awaitable));
        if (state->finished || state->closing) co_return;
        if (!error && Clock::now() - state->lastActivity >= limit) state->closeBoth();
    }
}

// The client's direction through its carrier, which counts through a
// function made here: only the relays that have a carrier pay for it.
template <typename OnData>
asio::awaitable<CopyEnd> carryThrough(ClientCarrier& carrier, ByteStream& client, ByteStream& upstream, OnData onData) {
    const std::function<void(std::size_t)> counted(std::move(onData));
    co_return co_await carrier.carry(client, upstream, counted);
}

asio::awaitable<void> direction(std::shared_ptr<TrafficAccount> account, std::shared_ptr<RelayState> state, int index) {
    ByteStream* src = index == 0 ? state->client.get() : state->upstream.get();
    ByteStream* dst = index == 0 ? state->upstream.get() : state->client.get();
    auto* counter = index == 0 ? &account->Download : &account->Upload;
    const bool download = index == 0;
    RelayState* raw = state.get();
    TrafficAccount* acct = account.get();
    uint64_t* carried = &state->carried[index];

    // The counters are plain atomics updated in place: no task per chunk.
    auto onData = [raw, acct, counter, carried, download](std::size_t count) {
        counter->fetch_add(static_cast<int64_t>(count), std::memory_order_relaxed);
        *carried += count;
        if (download) {
            acct->bwmonitor.AddDownByte(static_cast<int64_t>(count));
        } else {
            acct->bwmonitor.AddUpBytes(static_cast<int64_t>(count));
        }
        raw->lastActivity = Clock::now();
    };
    CopyEnd end;
    try {
        // Between two TCP sockets the bytes for the client are spliced, and
        // those for the upstream copied in bulk buffers. Measured on one
        // host: splicing costs the core least, but an upstream that reads
        // spliced bytes spends about a sixth more CPU on them than on copied
        // ones and takes uploads slower, while the copy costs the core about
        // as much as the splice. A QUIC stream's direction stays with small
        // buffers: its room on the connection is shared. The pipe counts
        // with the client's descriptors, asked once for the relay's life: a
        // client of another account past their share gets none, and its
        // bytes go through a small buffer, as a QUIC stream's do, leaving
        // the bulk buffers to the user's transfers.
        const bool bothTcp = dynamic_cast<TcpStream*>(src) && dynamic_cast<TcpStream*>(dst);
        const bool splice = index == 1 && canSplice(dst, src);
        if (index == 0 && state->carrier) {
            end = co_await carryThrough(*state->carrier, *src, *dst, onData);
        } else if (splice && static_cast<TcpStream*>(dst)->mayHold(Holding::Pipe)) {
            end = co_await spliceCopy(static_cast<TcpStream*>(dst), static_cast<TcpStream*>(src), onData);
        } else {
            end = co_await ioCopyPool(dst, src, onData, bothTcp && !splice);
        }
    } catch (const std::exception& e) {
        log::brokenLine(state->client->connection(), std::string("IoBind crashed , err : ") + e.what() + " , ",
                       "trace:");
        end = CopyEnd{false, asio::error::fault};
    }

    state->ended[index] = true;
    if (index == 0) src->sendingEnded();
    if (!state->haveFirst) {
        state->haveFirst = true;
        state->first = RelayEnd{end.readSide, end.error};
    }
    if (index == 0 && state->carrier && !state->closing && state->carried[1] == 0 &&
        !state->carrier->closingReply().empty()) {
        // The client sent what cannot be read, and nothing of the
        // destination's reached it yet: the destination is cut off, and the
        // client gets the carrier's reply once the other direction ended.
        state->replacesAnswer = true;
        state->closing = true;
        state->upstream->close();
        co_return;
    }
    const bool otherEnded = state->ended[1 - index];
    const bool cleanEnd = end.readSide && end.error == asio::error::eof;
    if (cleanEnd && !otherEnded && !state->closing) {
        // The source is done sending; tell the destination and keep carrying
        // the answer the other way.
        dst->closeWrite();
        auto executor = co_await asio::this_coro::executor;
        spawnTask(executor, "IoBind", watchHalfClosed(state), state->client->connection());
        co_return;
    }
    if (state->closing) co_return;
    state->closing = true;
    if (!otherEnded) {
        // Bytes already on their way in the other direction still get through.
        asio::steady_timer grace(co_await asio::this_coro::executor, state->timeouts.relayEndWait);
        co_await grace.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    state->closeBoth();
}

bool onSharedLoop(const asio::any_io_executor& executor) {
    return &asio::query(executor, asio::execution::context) == &Runtime::instance().context();
}

// Where a relay runs, with both streams moved there. A QUIC stream's relay
// runs on its connection's executor. Two TCP sockets on the shared loop go to
// one of the single-threaded loops: there any of the shared loop's threads
// may take the next readiness of a socket, and nearly every chunk would wait
// for one thread to wake another. Sockets already elsewhere stay.
asio::any_io_executor relayExecutor(ByteStream& client, ByteStream& upstream) {
    asio::any_io_executor executor = upstream.executor();
    auto* tcp = dynamic_cast<TcpStream*>(&upstream);
    if (tcp && onSharedLoop(tcp->socket().get_executor())) {
        executor = Runtime::instance().connectionExecutor();
        upstream.moveTo(executor);
    }
    client.moveTo(executor);
    return executor;
}

void reportIfDue(TrafficAccount& account, std::chrono::milliseconds interval) {
    if (!account.handlerTriggerAction) return;
    const int64_t now = clock::nowMs();
    int64_t last = account.SessionTime.load();
    if (now - last <= interval.count()) return;
    // One relay wins the report when several end at once.
    if (!account.SessionTime.compare_exchange_strong(last, now)) return;
    account.handlerTriggerAction();
}

}  // namespace

TrafficCounts TrafficAccount::snapshot() const {
    return {Download.load(), Upload.load(), Stream.load(), bwmonitor.LastMaxUpBW(), bwmonitor.LastMaxDownBW()};
}

asio::awaitable<RelayEnd> IoBindPool(std::shared_ptr<TrafficAccount> account, StreamPtr client, StreamPtr upstream,
                                     std::shared_ptr<ClientCarrier> carrier) {
    account->Stream.fetch_add(1);
    auto executor = co_await asio::this_coro::executor;
    auto state = std::make_shared<RelayState>(executor, client, upstream, std::move(carrier));

    auto clientToUpstream = direction(account, state, 0);
    auto upstreamToClient = direction(account, state, 1);
    auto both = std::move(clientToUpstream) && std::move(upstreamToClient);
    co_await std::move(both);

    state->finished = true;
    state->watchdog.cancel();
    // Bytes of the destination's that were on their way when it was cut off
    // may have reached the client after all: then they are its answer.
    if (state->replacesAnswer && state->carried[1] == 0) {
        auto replying = sendClosingReply(client, state->carrier->closingReply());
        co_await std::move(replying);
    }
    state->closeBoth();

    reportIfDue(*account, state->timeouts.reportInterval);
    account->bwmonitor.AddDownByte(0);
    account->bwmonitor.AddUpBytes(0);
    state->first.fromClient = state->carried[0];
    state->first.toClient = state->carried[1];
    co_return state->first;
}

asio::awaitable<RelayEnd> relayOnTunnel(std::shared_ptr<TrafficAccount> account, StreamPtr client, StreamPtr upstream,
                                        std::shared_ptr<ClientCarrier> carrier) {
    auto executor = relayExecutor(*client, *upstream);
    auto relaying = asio::co_spawn(
        executor, IoBindPool(std::move(account), std::move(client), std::move(upstream), std::move(carrier)),
        asio::use_awaitable);
    co_return co_await std::move(relaying);
}

}  // namespace zantaro::core::proxy
