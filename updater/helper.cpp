/*
 * The updater's serving loop. run() polls the listening socket, a wake pipe and every accepted
 * connection. acceptConnection counts a new peer against its account's share and proves it,
 * reusing a remembered proof through provePeer and rememberProven, before it becomes a Connection.
 * readFrom checks each message's sender against that proof, splits the bytes into frames, charges
 * the request budget, rechecks the peer and passes each request to handle. send finds connections
 * by id, so a reply to one already closed is simply dropped; connections_, proven_, pending_ and
 * quitAt_ are shared by all these steps.
 */
#include "helper.h"

#include "ed25519_key.h"
#include "publisher_key.h"
#include "root_log.h"
#include "unix_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zantaro::updater {
namespace {

// The bytes this process runs, so the application can tell whether the
// updater installed on the machine is the one its own folder carries.
std::string ownExecutableDigest() {
    // /proc/self/exe opens the image this process runs, even if its path has since been replaced.
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const auto digest = platform::sha256OfDescriptor(fd);
    ::close(fd);
    // The version reply then carries an empty digest when opening or hashing fails.
    return digest.value_or(std::string());
}

// How many processes the updater remembers having proven.
constexpr size_t ProvenRemembered = 16;

}  // namespace

using platform::helper::AppMessage;
using platform::helper::FrameReader;
using platform::helper::HelperRequest;

// refusals_ is declared after parts_, so parts_.limits is already set when it is built; the digest
// is taken once, here.
Helper::Helper(int listenFd, UpdaterConfig config, HelperParts parts)
    : listenFd_(listenFd),
      executableDigest_(ownExecutableDigest()),
      config_(std::move(config)),
      parts_(std::move(parts)),
      refusals_("refusals", parts_.limits.refusalLines) {
    // If the pipe cannot be made both ends stay -1. poll ignores negative descriptors, so stop()
    // then has no effect and run() ends only through quitAt_ or a poll failure.
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds_[0] = wakeFds_[1] = -1;
    // Connections made from now on carry the sender of every message from
    // their first byte; acceptConnection covers those made before.
    if (!platform::passSenderCredentials(listenFd_)) log("cannot learn who sends requests; requests are refused");
}

Helper::~Helper() {
    for (auto& connection : connections_) ::close(connection.fd);
    // A waiting install's staging folder is removed, but no application is started again.
    dropPendingInstall();
    for (const int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
}

void Helper::log(std::string_view line) const {
    writeRootLog(parts_.log, line);
}

// refusals_ decides whether this line appears in full and whether a summary of withheld lines is
// due; the summary goes first.
void Helper::logRefusal(std::string_view line) {
    const auto lines = refusals_.refused(Clock::now());
    if (lines.summary) log(*lines.summary);
    if (lines.inFull) log(line);
}

// The earliest deadline wins. Example: one due in 12.3 ms gives 13, because ceil keeps poll from
// waking just before the deadline and spinning. Past deadlines give 0; nothing due gives -1, a
// sleep until a descriptor stirs.
int Helper::pollTimeout(Clock::time_point now) const {
    std::optional<Clock::time_point> due;
    const auto sooner = [&](Clock::time_point at) { due = due ? std::min(*due, at) : at; };
    // While an install waits, wake every pollInterval to see whether the requester has quit.
    if (pending_) sooner(now + parts_.timings.pollInterval);
    if (quitAt_) sooner(*quitAt_);
    if (const auto summary = refusals_.summaryDue()) sooner(*summary);
    for (const auto& connection : connections_)
        if (!waitsForItsInstall(connection)) sooner(connection.lastRequest + parts_.limits.idleLimit);
    if (!due) return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
    return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, 60'000));
}

void Helper::closeIdleConnections(Clock::time_point now) {
    for (auto connection = connections_.begin(); connection != connections_.end();) {
        // The iterator moves on before closeConnection erases the current element, so the walk
        // survives the erase.
        const auto current = connection++;
        if (waitsForItsInstall(*current) || now - current->lastRequest < parts_.limits.idleLimit) continue;
        char limit[32];
        // %g prints a whole number of seconds without decimals, for example 30 for 30 s and 2.5
        // for 2500 ms.
        std::snprintf(limit, sizeof limit, "%g", std::chrono::duration<double>(parts_.limits.idleLimit).count());
        log("connection " + std::to_string(current->id) + ": no request for " + limit + " s, closed");
        closeConnection(current);
    }
}

void Helper::stop() {
    const char byte = 1;
    // If the non-blocking pipe is full, a byte is already waiting and run() ends all the same.
    [[maybe_unused]] const auto ignored = ::write(wakeFds_[1], &byte, 1);
}

int Helper::run() {
    for (;;) {
        const auto now = Clock::now();
        // The order matters: the exit deadline, the waiting install, the refusal summary and the
        // idle limit are all settled before the sleep.
        if (quitAt_ && now >= *quitAt_) return 0;
        if (pending_) checkPendingInstall();
        if (const auto summary = refusals_.summaryIfDue(now)) log(*summary);
        closeIdleConnections(now);

        std::vector<pollfd> watched{{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        for (const auto& connection : connections_) watched.push_back({connection.fd, POLLIN, 0});
        // On EINTR every revents stays at its initial zero, so nothing is handled and the loop
        // starts over.
        if (::poll(watched.data(), watched.size(), pollTimeout(now)) < 0 && errno != EINTR) {
            log(std::string("poll failed: ") + std::strerror(errno));
            return 1;
        }
        // The wake pipe wins over everything else in the same round.
        if (watched[1].revents) return 0;
        // A connection accepted here is not in watched yet; it is read from the next round on.
        if (watched[0].revents & POLLIN) acceptConnection();
        // The list may lose members while it is walked; match by descriptor.
        for (size_t i = 2; i < watched.size(); ++i) {
            if (!watched[i].revents) continue;
            const auto connection = std::find_if(connections_.begin(), connections_.end(),
                                                 [&](const Connection& c) { return c.fd == watched[i].fd; });
            // A connection closed earlier in this walk is no longer found and is skipped.
            if (connection != connections_.end() && !readFrom(*connection)) closeConnection(connection);
        }
    }
}

void Helper::acceptConnection() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is dropped without a log line.
    if (fd < 0) return;
    const auto refuse = [&](const std::string& why) {
        logRefusal(why);
        ::close(fd);
    };
    // No proof can succeed without a key, so every peer is refused before its credentials are even
    // read.
    if (config_.publicKey.empty()) {
        // No peer can be genuine under a key nobody holds.
        refuse("Code signing check failed with error: " + std::string(platform::NoPublisherKey));
        return;
    }
    // A connection made before the listener asked for senders (the one that
    // started the updater) gets them now, for the bytes already waiting too.
    platform::passSenderCredentials(fd);
    const auto credentials = platform::peerCredentials(fd);
    if (!credentials) {
        refuse("Code signing check failed with error: no peer credentials");
        return;
    }
    // Counted before anything is read for it: a peer over its share costs
    // root no proof.
    std::vector<uid_t> accounts;
    for (const auto& connection : connections_) accounts.push_back(connection.peer.credentials.uid);
    // The decision rests on the uids already connected and the configured limits only.
    if (const auto full = connectionRefusal(accounts, credentials->uid, parts_.limits)) {
        refuse("connection refused: pid " + std::to_string(credentials->pid) + " uid " +
               std::to_string(credentials->uid) + ": " + *full);
        return;
    }
    // Held in the Connection, the pidfd lets each later recheck refer to this same process.
    platform::OwnedFd pidfd = platform::peerProcessFd(fd, credentials->pid);
    platform::CheckedPeer peer;
    if (const auto proven = provePeer(*credentials, pidfd.get(), peer); !proven) {
        refuse("Code signing check failed with error: " + proven.error());
        return;
    }
    // A peer that stops reading must not stall the updater.
    const timeval sendLimit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    log("connection " + std::to_string(nextConnectionId_) + ": pid " + std::to_string(peer.credentials.pid) +
        " uid " + std::to_string(peer.credentials.uid) + " runs " + peer.executable.string());
    // lastRequest starts at the accept, so a peer that never sends is closed once idleLimit
    // passes.
    connections_.push_back(
        Connection{nextConnectionId_++, fd, FrameReader{}, peer, std::move(pidfd), RequestBudget{}, Clock::now()});
}

Expected<void, std::string> Helper::provePeer(const platform::PeerCredentials& credentials, int pidfd,
                                              platform::CheckedPeer& peer) {
    // A remembered proof is matched by both pid and uid.
    const auto earlier = std::find_if(proven_.begin(), proven_.end(), [&](const platform::CheckedPeer& p) {
        return p.credentials.pid == credentials.pid && p.credentials.uid == credentials.uid;
    });
    // Only a saving: a remembered proof that no longer stands decides nothing.
    if (earlier != proven_.end()) {
        platform::CheckedPeer remembered = *earlier;
        remembered.credentials = credentials;
        // Any successful recheck counts here; which PeerState it returns does not matter.
        if (platform::recheckPeer(remembered, pidfd, peerPolicy())) {
            peer = std::move(remembered);
            rememberProven(peer);
            return {};
        }
    }
    // checkPeer fills peer only as far as it gets; on failure its error goes back to the caller
    // unchanged.
    if (auto checked = platform::checkPeer(credentials, pidfd, peerPolicy(), peer); !checked) return checked;
    rememberProven(peer);
    return {};
}

void Helper::rememberProven(const platform::CheckedPeer& peer) {
    // One entry per pid, newest first; with 16 remembered, a 17th pushes the oldest out.
    std::erase_if(proven_, [&](const platform::CheckedPeer& p) { return p.credentials.pid == peer.credentials.pid; });
    proven_.push_front(peer);
    if (proven_.size() > ProvenRemembered) proven_.pop_back();
}

bool Helper::readFrom(Connection& connection) {
    char buffer[16 * 1024];
    platform::PeerCredentials sender;
    const ssize_t count = platform::receiveFromSender(connection.fd, buffer, sizeof buffer, sender);
    // An interrupted recv keeps the connection; end of stream or any other error closes it.
    if (count < 0 && errno == EINTR) return true;
    if (count <= 0) return false;
    const std::string name = "connection " + std::to_string(connection.id);
    // Another process holding the connection (a child the peer forked
    // before it ran the genuine program) is not the process that was checked.
    if (const auto from = platform::checkSender(connection.peer, sender); !from) {
        logRefusal("Code signing check failed with error: " + from.error());
        return false;
    }
    connection.reader.append(std::string_view(buffer, static_cast<size_t>(count)));
    std::string payload;
    for (;;) {
        switch (connection.reader.next(payload)) {
        case FrameReader::Status::NeedMore: return true;
        case FrameReader::Status::TooLarge: logRefusal(name + ": frame over the size limit, closed"); return false;
        case FrameReader::Status::Frame: break;
        }
        const auto now = Clock::now();
        // The budget is charged per frame before parsing, so malformed frames use it up too.
        if (!connection.budget.take(now, parts_.limits.requestsPerSecond)) {
            logRefusal(name + ": pid " + std::to_string(connection.peer.credentials.pid) + " sent more than " +
                       std::to_string(parts_.limits.requestsPerSecond) + " requests in a second, closed");
            return false;
        }
        connection.lastRequest = now;
        const auto request = platform::helper::parseRequest(payload);
        if (!request) {
            logRefusal(name + ": malformed request, closed");
            return false;
        }
        // The peer as it is now, not as it was when it connected; read
        // again only when what the proof covered has changed.
        const auto state = platform::recheckPeer(connection.peer, connection.pidfd.get(), peerPolicy());
        if (!state) {
            logRefusal("Code signing check failed with error: " + state.error());
            return false;
        }
        if (*state == platform::PeerState::ProvenAgain) {
            log(name + ": pid " + std::to_string(connection.peer.credentials.pid) +
                " proven again: what it runs or maps changed");
            // Later connections from this process then start from the renewed proof.
            rememberProven(connection.peer);
        }
        const uint64_t id = connection.id;
        handle(connection, *request);
        // If handling removed this connection, the reference must not be touched again; returning
        // true keeps run() from closing it a second time.
        if (std::none_of(connections_.begin(), connections_.end(), [&](const Connection& c) { return c.id == id; }))
            return true;
    }
}

void Helper::handle(Connection& connection, const HelperRequest& request) {
    switch (request.kind) {
    case HelperRequest::Kind::GetVersion:
        log("get version 12");
        send(connection.id, {AppMessage::Kind::Version, {}, std::string(UpdaterVersion), executableDigest_});
        return;
    case HelperRequest::Kind::InstallToPath: installToPath(connection, request.from, request.to); return;
    // InstallApp gets no reply and no log line.
    case HelperRequest::Kind::InstallApp: return;
    }
}

// The iterator and every reference to this Connection are invalid afterwards.
void Helper::closeConnection(std::list<Connection>::iterator connection) {
    ::close(connection->fd);
    connections_.erase(connection);
}

void Helper::send(uint64_t connectionId, const AppMessage& message) {
    const auto connection = std::find_if(connections_.begin(), connections_.end(),
                                         [&](const Connection& c) { return c.id == connectionId; });
    // Callers that hold only an id may outlive the connection; sending to a closed one does
    // nothing.
    if (connection == connections_.end()) return;
    // A failed or timed-out write is only logged; the connection stays open.
    if (!platform::writeAll(connection->fd, platform::helper::encodeFrame(platform::helper::encodeMessage(message))))
        log("connection " + std::to_string(connectionId) + ": cannot send");
}

void Helper::sendError(uint64_t connectionId, const std::string& message) {
    send(connectionId, {AppMessage::Kind::Message, "ERROR", message});
}

}  // namespace zantaro::updater
