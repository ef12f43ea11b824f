/*
 * Builds and reads the SOCKS5 method negotiation and the RFC 1929 user name and password login.
 * The engine side parses a client's method list and login, asking for more bytes until each is
 * complete; the core side builds its login and checks the 2-byte replies an upstream sends.
 * buildLogin and credentialDatagram both use lengthPrefixedPair and differ only in the lead byte
 * and in buildLogin's cap on the whole message.
 */
#include "proxy/wire/socks5_auth.h"

namespace zantaro::core::proxy {
namespace {

// The longest login message (RFC 1929 on a 262-byte buffer): 3 bytes of
// framing and at most 259 bytes of user name and password together.
constexpr size_t kMaxLoginMessage = 262;

// Each length takes one byte, hence 255 for each field.
Expected<std::string, std::string> lengthPrefixedPair(char lead, std::string_view user, std::string_view password) {
    if (user.size() > 255 || password.size() > 255) {
        return Unexpected{"user name or password longer than 255 bytes"};
    }
    std::string message(1, lead);
    message.push_back(static_cast<char>(user.size()));
    message += user;
    message.push_back(static_cast<char>(password.size()));
    message += password;
    return message;
}

}  // namespace

Parsed<std::string> readMethods(std::string_view bytes) {
    using Result = Parsed<std::string>;
    if (bytes.empty()) return Result::needMore();
    // NMETHODS 0 gives an empty list and uses one byte.
    const size_t count = byteAt(bytes, 0);
    if (bytes.size() < 1 + count) return Result::needMore();
    return Result::done(std::string(bytes.substr(1, count)), 1 + count);
}

uint8_t chooseMethod(std::string_view methods, bool needAuth) {
    // With needAuth, {0x00, 0x02} gives 0x02; without it, the same list gives 0x00 at its first
    // entry; an empty list gives 0xFF.
    for (char method : methods) {
        if (static_cast<uint8_t>(method) == kMethodUserPass) return kMethodUserPass;
        if (!needAuth) return kMethodNoAuth;
    }
    return kMethodNoneAcceptable;
}

Parsed<Login> readLogin(std::string_view bytes) {
    using Result = Parsed<Login>;
    // The version byte and ULEN are needed before anything else can be judged.
    if (bytes.size() < 2) return Result::needMore();
    if (byteAt(bytes, 0) != kLoginVersion) {
        return Result::invalid("UNSUPPORTED auth version: " + std::to_string(byteAt(bytes, 0)));
    }
    const size_t userSize = byteAt(bytes, 1);
    // PLEN sits right after the name, at 2 + ULEN.
    if (bytes.size() < 2 + userSize + 1) return Result::needMore();
    const size_t passwordSize = byteAt(bytes, 2 + userSize);
    // ULEN 3 and PLEN 4 make 2 + 3 + 1 + 4 = 10 bytes.
    const size_t total = 2 + userSize + 1 + passwordSize;
    if (bytes.size() < total) return Result::needMore();
    Login login{std::string(bytes.substr(2, userSize)), std::string(bytes.substr(3 + userSize, passwordSize))};
    return Result::done(std::move(login), total);
}

std::optional<std::string> checkGreetingReply(std::string_view reply) {
    // The first byte, the version, is not checked; only the method byte is.
    if (reply.size() != 2) return "failed: unexpected response packet size: " + std::to_string(reply.size());
    if (byteAt(reply, 1) == kMethodNoneAcceptable) return "failed: no acceptable authentication method";
    return std::nullopt;
}

Expected<std::string, std::string> buildLogin(std::string_view user, std::string_view password) {
    // The cap on both fields together is tighter than each field's own: names of 200 and 100 bytes
    // make 303 bytes and are refused.
    if (3 + user.size() + password.size() > kMaxLoginMessage) {
        return Unexpected{"proxy: user name and password longer than 259 bytes"};
    }
    return lengthPrefixedPair(static_cast<char>(kLoginVersion), user, password);
}

LoginVerdict checkLoginReply(std::string_view reply) {
    if (reply.size() != 2) return {"proxy: unexpected response packet size: " + std::to_string(reply.size()), {}};
    // Any STATUS other than zero is a refusal; the version byte is ignored.
    if (byteAt(reply, 1) != 0) return {{}, static_cast<uint8_t>(byteAt(reply, 1))};
    return {};
}

Expected<std::string, std::string> credentialDatagram(std::string_view user, std::string_view password) {
    // Lead byte 0x05, with only the 255-byte limit on each field and no cap on the whole.
    return lengthPrefixedPair(static_cast<char>(0x05), user, password);
}

}  // namespace zantaro::core::proxy
