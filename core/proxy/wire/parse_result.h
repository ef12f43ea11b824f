// What an incremental wire parser answers for the bytes it has so far.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zantaro::core::proxy {

enum class ParseStatus {
    NeedMore,  // the message is not complete yet; read more and call again
    Done,      // `value` holds the message, which took `consumed` bytes
    Invalid,   // the bytes can never become this message; `error` says why
};

template <typename T>
struct Parsed {
    ParseStatus status = ParseStatus::NeedMore;
    T value{};
    std::size_t consumed = 0;
    std::string error;

    static Parsed needMore() { return {}; }
    static Parsed invalid(std::string why) { return {ParseStatus::Invalid, T{}, 0, std::move(why)}; }
    static Parsed done(T value, std::size_t consumed) { return {ParseStatus::Done, std::move(value), consumed, {}}; }
};

inline unsigned byteAt(std::string_view bytes, std::size_t index) {
    return static_cast<unsigned char>(bytes[index]);
}

}  // namespace zantaro::core::proxy
