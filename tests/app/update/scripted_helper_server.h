// A stand-in for the privileged updater on a Unix socket in a temporary
// folder, on its own thread: each request is answered by a script the test
// sets (send messages, say nothing, close). It records what it saw, so a test
// can tell when the client connected, asked and closed its end.
#pragma once

#include "helper_protocol.h"
#include "unix_socket.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zantaro::test {

// Serves one client at a time on its own thread; the test thread sets scripts and reads events,
// and a mutex guards both of them.
class ScriptedHelperServer {
public:
    // What the server does with one request on one connection.
    struct Reply {
        // Each message is framed and written to the client in order.
        std::vector<platform::helper::AppMessage> messages;
        int delayMs = 0;     // before the messages are sent
        bool close = false;  // after them
    };
    using Script = std::function<Reply(const platform::helper::HelperRequest&)>;

    // The socket is opened with mode 0666, and a failure shows only through listening(); the wake
    // pipe must exist before the thread starts, since serve polls it.
    explicit ScriptedHelperServer(std::string path) : path_(std::move(path)) {
        std::string error;
        listenFd_ = platform::listenUnixSocket(path_, 0666, error);
        // On failure both ends are set to -1.
        if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedHelperServer() {
        // One byte on the wake pipe makes poll return, and serve then leaves its loop.
        [[maybe_unused]] auto ignored = ::write(wake_[1], "x", 1);
        // Joined before the descriptors are closed, so the thread never polls a closed descriptor.
        thread_.join();
        for (int fd : {listenFd_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }

    bool listening() const { return listenFd_ >= 0; }
    const std::string& path() const { return path_; }

    // Takes effect from the next request, because serve copies the script under the same lock for
    // each request.
    void setScript(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }

    // "connect", "getVersion", "installToPath FROM TO", "client closed", in order.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Counts only exact matches, so "installToPath" must be given with both of its paths.
    size_t count(const std::string& event) {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count(events_.begin(), events_.end(), event));
    }

    static Reply version(std::string version, std::string digest) {
        return {{{platform::helper::AppMessage::Kind::Version, {}, std::move(version), std::move(digest)}}};
    }
    static Reply needExit() { return {{{platform::helper::AppMessage::Kind::NeedExitApp, {}, {}}}}; }
    static Reply message(std::string type, std::string text) {
        return {{{platform::helper::AppMessage::Kind::Message, std::move(type), std::move(text)}}};
    }
    static Reply silence() { return {}; }
    // No messages, no delay, then the connection is closed.
    static Reply hangUp() { return {{}, 0, true}; }

private:
    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    // A new connection replaces the current client and resets the frame reader, so bytes from an
    // earlier client never join a later frame.
    void serve() {
        int client = -1;
        platform::helper::FrameReader reader;
        for (;;) {
            // Index 0 is the wake pipe and index 1 the listener; index 2 exists only while a
            // client is connected.
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
            if (client >= 0) watched.push_back({client, POLLIN, 0});
            // A failed poll, for instance one interrupted by a signal, is simply retried.
            if (::poll(watched.data(), watched.size(), -1) < 0) continue;
            // Any event on the wake pipe ends the loop, even while a client is connected.
            if (watched[0].revents) break;
            if (watched[1].revents & POLLIN) {
                if (client >= 0) ::close(client);
                client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                reader = {};
                if (client >= 0) record("connect");
                continue;
            }
            // The client check comes first, so watched[2] is read only when it exists.
            if (client < 0 || !watched[2].revents) continue;
            char buffer[4096];
            const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
            // Zero bytes or an error both count as the client closing its end.
            if (count <= 0) {
                record("client closed");
                ::close(client);
                client = -1;
                continue;
            }
            reader.append(std::string_view(buffer, static_cast<size_t>(count)));
            std::string payload;
            // The client check stops further frames once a reply has closed the connection; any
            // frames left in that buffer are dropped.
            while (client >= 0 && reader.next(payload) == platform::helper::FrameReader::Status::Frame) {
                const auto request = platform::helper::parseRequest(payload);
                // Payloads that do not parse are skipped without any event being recorded.
                if (!request) continue;
                record(request->kind == platform::helper::HelperRequest::Kind::GetVersion
                           ? std::string("getVersion")
                           : "installToPath " + request->from + " " + request->to);
                Script script;
                {
                    std::lock_guard lock(mutex_);
                    // Copied so the script runs outside the lock and its delay never blocks
                    // setScript or events().
                    script = script_;
                }
                // Without a script, every request gets silence.
                const Reply reply = script ? script(*request) : silence();
                // The delay holds up the whole server thread, including any new connection.
                if (reply.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
                for (const auto& message : reply.messages)
                    platform::writeAll(client, platform::helper::encodeFrame(platform::helper::encodeMessage(message)));
                if (reply.close) {
                    ::close(client);
                    client = -1;
                }
            }
        }
        if (client >= 0) ::close(client);
    }

    std::string path_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    // Guards script_ and events_, the only state shared with the test thread.
    std::mutex mutex_;
    Script script_;
    std::vector<std::string> events_;
    std::thread thread_;
};

}  // namespace zantaro::test
