// A refusal by the service as it crosses from the core to its readers:
// "status:<HTTP status>|message:<the service's message>". The core's service
// client writes it once; the local API and the application read it back with
// the same decoder, so both see the same status and the whole message, colons
// and bars in it included.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::service_refusal {

inline constexpr std::string_view statusField = "status:";
inline constexpr std::string_view messageField = "|message:";

// The words by which the service says that the account's balance is spent,
// with its generic status 400 or another; scripts rely on a 402 for them.
inline constexpr std::string_view insufficientBalanceMessage = "Insufficient Balance";

// Whether a message says the balance is spent: it holds the service's words.
inline bool saysBalanceIsSpent(std::string_view message) {
    return message.find(insufficientBalanceMessage) != std::string_view::npos;
}

struct Refusal {
    int status = 0;       // the status of the service's reply, three digits (100-999)
    std::string message;  // the service's message, whole

    bool operator==(const Refusal&) const = default;
};

// A status outside 100-999 gives a text that `decode` does not read as a
// refusal: it is then shown whole, as any other failure.
inline std::string encode(long status, std::string_view message) {
    std::string text(statusField);
    text += std::to_string(status);
    text += messageField;
    text += message;
    return text;
}

// The refusal a text carries, or none for any other text (a transport
// failure, a decode error, a text of the core's own). The status is exactly
// three digits, so a decoded refusal encodes back to the very same text.
inline std::optional<Refusal> decode(std::string_view text) {
    if (!text.starts_with(statusField)) return std::nullopt;
    text.remove_prefix(statusField.size());
    constexpr size_t kDigits = 3;
    if (text.size() < kDigits || !text.substr(kDigits).starts_with(messageField)) return std::nullopt;
    Refusal refusal;
    const char* first = text.data();
    const auto [end, failure] = std::from_chars(first, first + kDigits, refusal.status);
    if (failure != std::errc() || end != first + kDigits || refusal.status < 100) return std::nullopt;
    refusal.message = std::string(text.substr(kDigits + messageField.size()));
    return refusal;
}

}  // namespace zantaro::service_refusal
