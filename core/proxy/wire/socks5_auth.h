// SOCKS5 method negotiation and the RFC 1929 login, both sides: what a local
// client sends the engine, and what the core sends an upstream on the direct
// path. Also the credential datagram that opens a QUIC upstream connection.
#pragma once

#include "proxy/wire/parse_result.h"
#include "zantaro/expected.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::core::proxy {

inline constexpr uint8_t kMethodNoAuth = 0x00;
inline constexpr uint8_t kMethodUserPass = 0x02;
inline constexpr uint8_t kMethodNoneAcceptable = 0xFF;
inline constexpr uint8_t kLoginVersion = 0x01;

// --- Engine side: a local client's greeting and login -----------------------

// NMETHODS and the METHODS list (the version byte is already read).
Parsed<std::string> readMethods(std::string_view bytes);

// The method the engine answers, walking the client's list in its order:
// user/password wherever it comes first, any other method only while
// authentication is off.
uint8_t chooseMethod(std::string_view methods, bool needAuth);

struct Login {
    std::string user;
    std::string password;
};

// VER ULEN UNAME PLEN PASSWD; a VER other than 1 is invalid with
// "UNSUPPORTED auth version: <VER in decimal>".
Parsed<Login> readLogin(std::string_view bytes);

// --- Core side: the direct path's handshake with an upstream ----------------

// Version 5, one method, method 2 (user name and password).
inline constexpr std::string_view kDirectGreeting{"\x05\x01\x02", 3};

// The greeting answer must be exactly 2 bytes without method 0xFF.
std::optional<std::string> checkGreetingReply(std::string_view reply);

// 0x01, ULEN, user name, PLEN, password; at most 262 bytes in all.
Expected<std::string, std::string> buildLogin(std::string_view user, std::string_view password);

// What the login answer says: nothing when accepted, a size error text, or
// the STATUS byte of a refusal.
struct LoginVerdict {
    std::optional<std::string> sizeError;
    std::optional<uint8_t> rejectedStatus;
    bool accepted() const { return !sizeError && !rejectedStatus; }
};
LoginVerdict checkLoginReply(std::string_view reply);

// --- QUIC: the credential datagram sent right after the handshake ----------

// 0x05, ULEN, user name, PLEN, password.
Expected<std::string, std::string> credentialDatagram(std::string_view user, std::string_view password);

}  // namespace zantaro::core::proxy
