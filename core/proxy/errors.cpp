/*
 * Gives the proxy layer's error codes their category names and messages, in three categories. The
 * first category maps each ProxyErrc value to a fixed text. The other two carry a peer's QUIC
 * application code as their value and count every value as a failure, zero included. Each category
 * is created on first use and never freed. make_error_code and the two helpers build codes in
 * these categories, with 64-bit peer codes clamped to fit an int.
 */
#include "proxy/errors.h"

#include <climits>

namespace zantaro::core::proxy {
namespace {

class ProxyCategory : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "zantaro.proxy"; }
    std::string message(int value) const override {
        // The int is cast back to the enum, so any value that has no enumerator matches no case.
        switch (static_cast<ProxyErrc>(value)) {
            case ProxyErrc::closed_by_handler:
                return "closed by handler";
            case ProxyErrc::short_write:
                return "short write";
            case ProxyErrc::proxy_connection_failed:
                return "PROXY connection failed";
            case ProxyErrc::auth_rejected:
                return "PROXY: authentication failed";
            case ProxyErrc::handshake_failed:
                return "proxy handshake failed";
            case ProxyErrc::no_tunnel:
                return "no upstream tunnel";
            case ProxyErrc::stream_open_timeout:
                return "timeout: no stream credit from the peer";
            case ProxyErrc::connection_gone:
                return "QUIC connection closed";
            case ProxyErrc::idle_timeout:
                return "timeout: no recent network activity";
            case ProxyErrc::handshake_timeout:
                return "timeout: handshake did not complete in time";
            case ProxyErrc::quic_failure:
                return "QUIC connection failed";
            case ProxyErrc::reply_timeout:
                return "timeout: no reply from the upstream";
            case ProxyErrc::login_timeout:
                return "timeout: no answer to the direct-path login";
            case ProxyErrc::over_share:
                return "no upstream socket: other accounts' connections hold their share of open files";
        }
        // Reached for any value outside the enum, such as 0 or 99, which still gets a readable
        // text.
        return "proxy error";
    }
};

class StreamResetCategory : public boost::system::error_category {
public:
    // Code 0 is a real reset or close here, not "no error".
    bool failed(int) const noexcept override { return true; }
    const char* name() const noexcept override { return "zantaro.quic.stream_reset"; }
    std::string message(int value) const override { return "stream reset with error code " + std::to_string(value); }
};

class ApplicationCloseCategory : public boost::system::error_category {
public:
    // Code 0 is a real reset or close here, not "no error".
    bool failed(int) const noexcept override { return true; }
    const char* name() const noexcept override { return "zantaro.quic.application_close"; }
    std::string message(int value) const override { return "Application error " + std::to_string(value); }
};

// Codes past INT_MAX are all "another code" to the judgement; they keep
// their place there without wrapping onto a meaningful small value.
int clampCode(uint64_t code) {
    // For example, 5 stays 5, and 2^32 + 5 becomes INT_MAX instead of truncating to 5, which would
    // be read as the peer's code 5.
    return code > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(code);
}

}  // namespace

// The function-local static is initialized once, even with concurrent first calls, so every caller
// gets the same category object; error_code compares categories by identity.
const boost::system::error_category& proxyCategory() {
    // Never destroyed: loop threads may still format errors while the process exits.
    static const auto* category = new ProxyCategory;
    return *category;
}

boost::system::error_code make_error_code(ProxyErrc value) {
    // The enumerator's number becomes the code's value; is_error_code_enum lets a ProxyErrc
    // convert to an error_code through this function.
    return {static_cast<int>(value), proxyCategory()};
}

const boost::system::error_category& quicStreamResetCategory() {
    static const auto* category = new StreamResetCategory;
    return *category;
}

const boost::system::error_category& quicApplicationCloseCategory() {
    static const auto* category = new ApplicationCloseCategory;
    return *category;
}

// The RESET_STREAM or STOP_SENDING code is passed through clampCode, so codes above INT_MAX all
// become INT_MAX.
boost::system::error_code streamResetError(uint64_t applicationCode) {
    return {clampCode(applicationCode), quicStreamResetCategory()};
}

boost::system::error_code applicationCloseError(uint64_t applicationCode) {
    return {clampCode(applicationCode), quicApplicationCloseCategory()};
}

}  // namespace zantaro::core::proxy
