// Plays the application's side of the app channel: listens on loopback, lets
// a core connect (this process's through Comunicate, or a child process's),
// accepts its token and records every packet the core sends, so tests can
// wait for the ones they expect.
#pragma once

#include "zantaro/channel_frame.h"
#include "support/loopback.h"
#include "zantaro_core.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zantaro::test {

class PacketRecorder {
public:
    using Packet = zantaro::channel::Frame;

    // Opens this process's core channel to the recorder.
    PacketRecorder() {
        const std::string token = "test-run-token";
        Comunicate(listener_.port(), token.data(), static_cast<int64_t>(token.size()));
        ownChannel_ = true;
        acceptCore();
    }
    // Only listens: the test tells a core the port and then calls acceptCore.
    struct ListenOnly {};
    explicit PacketRecorder(ListenOnly) {}
    ~PacketRecorder() {
        stopping_ = true;
        if (ownChannel_) StopComunicate();
        if (reader_.joinable()) reader_.join();
    }

    uint16_t port() const { return listener_.port(); }

    // Takes the connection of the core that was given this port.
    bool acceptCore(std::chrono::milliseconds timeout = kDefaultWait) {
        auto accepted = listener_.accept(timeout);
        if (!accepted) return false;
        socket_.emplace(std::move(*accepted));
        reader_ = std::thread([this] { readLoop(); });
        return true;
    }

    bool connected() const { return socket_.has_value(); }

    // The token of the core's auth packet, once it has arrived; empty when the
    // first frame on the channel was anything else.
    std::string token() const {
        std::lock_guard lock(mutex_);
        return token_;
    }

    // Waits until the recorded packets satisfy `condition`.
    bool waitUntil(const std::function<bool(const std::vector<Packet>&)>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return condition(packets_); });
    }

    std::vector<Packet> packets() const {
        std::lock_guard lock(mutex_);
        return packets_;
    }

    std::vector<std::string> payloadsOf(zantaro::channel::PacketType type) const {
        std::vector<std::string> out;
        for (const auto& packet : packets()) {
            if (packet.type == static_cast<uint8_t>(type)) out.push_back(packet.payload);
        }
        return out;
    }

    // Waits until `count` packets of the type have arrived.
    bool waitFor(zantaro::channel::PacketType type, size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return waitUntil(
            [&](const std::vector<Packet>& packets) {
                size_t seen = 0;
                for (const auto& packet : packets) seen += packet.type == static_cast<uint8_t>(type);
                return seen >= count;
            },
            timeout);
    }

    void clear() {
        std::lock_guard lock(mutex_);
        packets_.clear();
    }

private:
    void readLoop() {
        zantaro::channel::FrameReader reader(1 << 24);
        char buffer[8192];
        bool first = true;
        while (!stopping_) {
            if (!readable(socket_->native_handle(), std::chrono::milliseconds(100))) continue;
            boost::system::error_code error;
            const size_t n = socket_->read_some(asio::buffer(buffer), error);
            if (error) return;
            reader.feed({buffer, n});
            Packet packet;
            while (reader.next(packet) == zantaro::channel::FrameReader::Status::Frame) {
                const bool isAuth = packet.type == static_cast<uint8_t>(zantaro::channel::PacketType::Auth);
                if (first && isAuth) {
                    std::lock_guard lock(mutex_);
                    token_ = packet.payload;
                }
                first = false;
                if (isAuth) {
                    // Accept the core's token, as the application does.
                    const std::string accepted = zantaro::channel::encodeFrame(zantaro::channel::PacketType::Auth, "\x01");
                    asio::write(*socket_, asio::buffer(accepted), error);
                    continue;
                }
                std::lock_guard lock(mutex_);
                packets_.push_back(packet);
                arrived_.notify_all();
            }
        }
    }

    LoopbackListener listener_;
    std::optional<tcp::socket> socket_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Packet> packets_;
    std::string token_;
    bool ownChannel_ = false;  // this process's core was told to connect here
};

}  // namespace zantaro::test
