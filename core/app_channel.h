// The app channel: a loopback TCP connection from the core to the
// application's listener that carries the core's notifications as frames.
// There is at most one channel at a time, process-wide. A link that ends
// before the window said goodbye (a Logout frame, or StopComunicate) is made
// again, with the run's token, for as long as the channel is on.
#pragma once

#include "zantaro/channel_frame.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zantaro::core::channel {

using zantaro::channel::encodeFrame;
using zantaro::channel::Frame;
using zantaro::channel::FrameReader;
using zantaro::channel::kHeaderSize;
using zantaro::channel::PacketType;

// Frames from the application are tiny (the token answer is 4 bytes of body);
// anything this large is garbage and ends the channel.
inline constexpr uint32_t kMaxIncomingBody = 4096;
// Frames waiting to be written; beyond this the application is not reading:
// the connection is closed and made anew, carrying over the completion
// packets (which the application waits for), the newest port range the
// local API set and the newest state of the local API, and dropping the rest rather than letting them pile up in
// memory; the window reads what they told again. A link that ends does the same.
inline constexpr size_t kMaxQueuedFrames = 8192;

class AppChannel {
public:
    using PacketHandler = std::function<void(uint8_t type, const std::string& payload)>;

    static AppChannel& instance();

    // Replaces any open channel with a connection to 127.0.0.1:port that
    // first sends the auth packet with `token`. False when the connect failed
    // (nothing listens there): no channel then. A listener that did not
    // answer in time is tried again as for a link that ended.
    bool start(int64_t port, std::string token);
    void stop();
    // The window listens at 127.0.0.1:port now: the link in use stays, and
    // a link made again connects there.
    void moveTo(int64_t port);
    // Where the window's listener stands on one of the ports [first, first +
    // count) (a range the local API sets), asks it to listen outside them
    // and waits until it does, at most `patience`: whether it stands
    // outside them now. No wait without a link.
    boost::asio::awaitable<bool> moveListenerOutside(int64_t first, int64_t count,
                                                     std::chrono::milliseconds patience);

    void setPacketHandler(PacketHandler handler);

    // Queues one frame; dropped when there is no channel or the application
    // rejected the token. Never blocks on the network; callable from any thread.
    void send(PacketType type, std::string_view payload);

    class Link;

private:
    struct Made;

    AppChannel() = default;
    void handlePacket(uint8_t type, const std::string& payload);
    // A link to 127.0.0.1:port with the auth packet queued first, or why none.
    boost::asio::awaitable<Made> connect(int64_t port, std::string token);
    void startReader(const std::shared_ptr<Link>& link);
    // Makes the link anew in place of `lost` (its application stopped
    // reading, or ended it), until made or the channel moves on.
    boost::asio::awaitable<void> relink(std::shared_ptr<Link> lost, std::string why);
    // The pause before the next link made again, and the longer one after
    // it; under mutex_.
    std::chrono::milliseconds nextRelinkPause();

    std::mutex mutex_;
    std::shared_ptr<Link> link_;
    int64_t port_ = 0;
    std::string token_;
    PacketHandler handler_;
    // How long the next link that lasted only a moment waits before it is made again.
    std::chrono::milliseconds relinkPause_{0};
};

// Starts the allowance of the lines of links made again afresh, as at the
// process's start.
void forgetRelinkLinesForTesting();

// The packets of the core, by name.
inline void SendUpdate(std::string_view payload) {
    AppChannel::instance().send(PacketType::Update, payload);
}
inline void SendForwardListCompleted(std::string_view key) {
    AppChannel::instance().send(PacketType::CreateListCompleted, key);
}
inline void SendRestoreDone() {
    AppChannel::instance().send(PacketType::RestoreCompleted, {});
}
inline void SendPortStateUpdate(std::string_view port) {
    AppChannel::instance().send(PacketType::PortOnlineUpdate, port);
}
inline void SendSettingPortChange(std::string_view range) {
    AppChannel::instance().send(PacketType::UpdateSetting, range);
}
inline void SendApiState(std::string_view state) {
    AppChannel::instance().send(PacketType::ApiState, state);
}
inline void SendHttpError(std::string_view text) {
    AppChannel::instance().send(PacketType::HttpStartError, text);
}
inline void SendProxyError(std::string_view text) {
    AppChannel::instance().send(PacketType::ProxyError, text);
}
inline void SendLog(std::string_view line) {
    AppChannel::instance().send(PacketType::Log, line);
}

}  // namespace zantaro::core::channel
