// Scripted misbehaviour of the stand-in service: what an upstream server does
// with a SOCKS5 request, with a QUIC connection or a login, and what the REST
// API answers. Tests set it in-process; scripts set it through the control
// routes. Everything here is safe to use from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zantaro::testbed {

enum class Transport { Any, Quic, Direct };

// What an upstream does with one SOCKS5 request (CONNECT or UDP ASSOCIATE)
// instead of serving it normally. Fields left empty keep the normal behaviour.
struct ConnectRule {
    int server = -1;     // upstream index; -1: every server
    std::string host{};  // destination as the request names it (name or IP text); empty: any
    Transport transport = Transport::Any;
    int times = -1;  // requests it applies to; -1: until cleared

    std::chrono::milliseconds delay{0};         // wait before the reply, reset or close
    std::optional<uint8_t> rep{};               // REP byte; anything but 0 ends the stream after the reply
    std::optional<uint8_t> version{};           // VER byte of the reply
    std::optional<uint8_t> atyp{};              // ATYP of the reply: 0x04 sends 16 address bytes, 0x03 a name
    std::optional<uint64_t> resetStream{};      // reset the stream with this code instead of replying
    std::optional<uint64_t> closeConnection{};  // close the QUIC connection with this code instead of replying
    std::string closeReason{};
    bool silent = false;  // never reply; keep the stream open

    std::optional<uint8_t> frameMarker{};  // UDP: marker of the frames the upstream writes (0x0A, 0x0F, 0xEE)
    std::string junkBeforeFrames{};        // UDP: bytes written before each frame
};

// How a QUIC connection that lacks a right login is refused.
struct LoginRefusal {
    enum class Kind { CloseConnection, ResetStreams };
    Kind kind = Kind::CloseConnection;
    uint64_t code = 100;
    std::string reason = "authentication failed";
};

// Per upstream server. Transport settings (datagrams, stream credit) apply to
// connections made after the change.
struct ServerFaults {
    bool silent = false;                             // drop every QUIC packet: the client's idle time-out ends it
    bool refuseDatagrams = false;                    // advertise no datagram support
    bool dropCredentialDatagram = false;             // act as if the credential datagram never arrived
    bool rejectLogins = false;                       // every login is wrong, on QUIC and on the direct path
    bool networkLost = false;                        // every CONNECT gets REP 03, the connectivity test's too
    uint64_t maxStreams = 1024;                      // bidirectional streams a client may have open at once
    bool returnStreamCredit = true;                  // false: a closed stream never frees its slot
    LoginRefusal refusal;                            // what a wrong or missing login earns
    std::chrono::milliseconds credentialWait{2000};  // how long streams wait for the credential datagram

    std::optional<std::string> greetingReply{};  // direct path: bytes sent instead of 05 02
    std::optional<uint8_t> loginStatus{};        // direct path: STATUS sent instead of the judged one
};

// What a REST route answers instead of its normal reply.
struct RestRule {
    enum class Kind { Normal, EnvelopeError, RawBody, Hang };
    std::string path{};  // exact path; empty: every service route
    int times = -1;
    Kind kind = Kind::EnvelopeError;
    int status = 500;
    std::string message = "scripted failure";  // EnvelopeError: {"success": false, "message": ...}
    std::string body{};                        // RawBody: sent as is
    std::string contentType = "text/html";
    std::chrono::milliseconds delay{0};  // before the answer (Normal: the real answer, late)
};

class Faults {
public:
    explicit Faults(size_t upstreams);

    void addConnectRule(ConnectRule rule);
    // The first rule that matches, with one use taken from it.
    std::optional<ConnectRule> takeConnectRule(size_t server, const std::string& host, Transport transport);

    ServerFaults server(size_t index) const;
    void setServer(size_t index, ServerFaults faults);
    void updateServer(size_t index, const std::function<void(ServerFaults&)>& change);

    void addRestRule(RestRule rule);
    std::optional<RestRule> takeRestRule(const std::string& path);

    // Every rule dropped, every server back to normal.
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<ConnectRule> connectRules_;
    std::vector<ServerFaults> servers_;
    std::vector<RestRule> restRules_;
};

}  // namespace zantaro::testbed
