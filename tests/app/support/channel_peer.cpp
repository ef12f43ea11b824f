/*
 * Plays the core's end of the app channel over one TCP socket: `connect` opens a blocking socket,
 * `sendRaw` writes every byte of a frame, and `received` and `closedByListener` read whatever has
 * arrived without blocking, piling it into one buffer that grows until `close`. `close` also
 * clears the buffer and the end flags, so a reused peer starts fresh.
 */
#include "app/support/channel_peer.h"

#include "zantaro/channel_frame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zantaro::test {

std::string channelFrame(uint8_t type, std::string_view payload) {
    return channel::encodeFrame(type, payload);
}

bool ChannelPeer::connect(uint16_t port, const char* address) {
    // A second connect drops the earlier socket first, with its received bytes and end flags.
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &target.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close();
        return false;
    }
    return true;
}

void ChannelPeer::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    received_.clear();
    closed_ = false;
    reset_ = false;
}

bool ChannelPeer::sendRaw(std::string_view bytes) {
    // A send may take only part of the bytes, so it loops on the rest. MSG_NOSIGNAL makes a send
    // to a closed listener fail with an error rather than raise SIGPIPE, and that failure or a
    // zero write gives false.
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

void ChannelPeer::drain() {
    // Once the end has been seen, reads stop; the bytes received before it are kept.
    if (fd_ < 0 || closed_) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // An empty read is an orderly end. EAGAIN, EWOULDBLOCK or EINTR only means nothing more is
        // there yet. Any other error also counts as an end, and it is a reset only for ECONNRESET.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            closed_ = true;
            reset_ = n < 0 && errno == ECONNRESET;
        }
        return;
    }
}

const std::string& ChannelPeer::received() {
    drain();
    return received_;
}

bool ChannelPeer::closedByListener() {
    drain();
    return closed_;
}

}  // namespace zantaro::test
