// A port that could not be had, in the words the window says it ("Port
// 60001 can not be used: held by nginx (pid 812)", as Settings says it),
// for the socket's refusal the core keeps ("listen tcp 127.0.0.1:60001:
// Address already in use; held by nginx (pid 812)"); and the sentence of a
// start of the local API that did not get its port, which the terminal and
// the window say alike.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantaro {

// The cause of a refused socket in words: its holder where the core learnt
// it ("held by nginx (pid 812)"), else the system's word for the refusal
// ("address already in use"). Any other reason as it is.
inline std::string refusalCause(std::string_view reason) {
    constexpr std::string_view kListen = "listen tcp ";
    if (!reason.starts_with(kListen)) return std::string(reason);
    const size_t addressEnd = reason.find(": ", kListen.size());
    if (addressEnd == std::string_view::npos) return std::string(reason);
    std::string why(reason.substr(addressEnd + 2));
    if (const size_t cause = why.find("; "); cause != std::string::npos) why.erase(0, cause + 2);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return why;
}

// "Port N can not be used: <cause>" for a reason about port N, its cause
// in words where it is a refused socket; without a reason, no cause.
inline std::string portCanNotBeUsed(int64_t port, std::string_view reason) {
    std::string words = "Port " + std::to_string(port) + " can not be used";
    if (!reason.empty()) words += ": " + refusalCause(reason);
    return words;
}

// "Port 60001 can not be used: held by nginx (pid 812)" for a refused
// socket ("listen tcp 127.0.0.1:60001: ..."); empty for any other reason.
inline std::string portRefusalInWords(std::string_view reason) {
    constexpr std::string_view kListen = "listen tcp ";
    if (!reason.starts_with(kListen)) return {};
    const size_t addressEnd = reason.find(": ", kListen.size());
    if (addressEnd == std::string_view::npos) return {};
    const std::string_view address = reason.substr(kListen.size(), addressEnd - kListen.size());
    const std::string_view digits = address.substr(address.rfind(':') + 1);
    if (digits.empty() || digits.size() > 5) return {};
    int64_t port = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return {};
        port = port * 10 + (digit - '0');
    }
    return portCanNotBeUsed(port, reason);
}

// A start of the local API that did not get its port: what the API does,
// then why in the window's words. `serving`: the port the API goes on
// serving (0 for none); `asked`: the port the start asked for; `waits`:
// whether it starts there by itself once the port is free; `why`: the
// refusal, with the port's holder; `advice`: what the window adds to a
// wait ("; or choose another port on the API screen").
inline std::string apiNotServingLine(int64_t serving, int64_t asked, bool waits, std::string_view why,
                                     std::string_view advice = {}) {
    const std::string port = std::to_string(asked);
    std::string line;
    if (serving != 0) {
        line = "The local API stays on port " + std::to_string(serving);
    } else if (waits) {
        line = "The local API does not serve: it waits for port " + port + ", and starts there once it is free";
        line += advice;
    } else {
        line = "The local API does not serve on port " + port;
    }
    return line + ". " + portCanNotBeUsed(asked, why);
}

}  // namespace zantaro
