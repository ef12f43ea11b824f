// The core's side of the app channel, played by a test: a plain blocking
// TCP client that writes frames and reads without waiting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zantaro::test {

// 0x0A 0xF5, the size, the type, the payload, 0x00 0xF5: written here
// independently of the code under test.
std::string channelFrame(uint8_t type, std::string_view payload);

class ChannelPeer {
public:
    ChannelPeer() = default;
    ~ChannelPeer() { close(); }
    ChannelPeer(const ChannelPeer&) = delete;
    ChannelPeer& operator=(const ChannelPeer&) = delete;

    bool connect(uint16_t port, const char* address = "127.0.0.1");
    bool connected() const { return fd_ >= 0; }
    void close();

    // False when the write failed (the listener closed the connection).
    bool sendRaw(std::string_view bytes);
    bool send(uint8_t type, std::string_view payload) { return sendRaw(channelFrame(type, payload)); }
    bool sendAuth(std::string_view token) { return send(1, token); }

    // Everything received so far, without waiting.
    const std::string& received();
    // True once the listener has closed the connection (seen without waiting).
    bool closedByListener();
    // Whether that close was a reset rather than an orderly end.
    bool resetByListener() const { return reset_; }
    // The socket, for a test that watches it from another thread.
    int descriptor() const { return fd_; }

private:
    void drain();

    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
    bool reset_ = false;
};

}  // namespace zantaro::test
