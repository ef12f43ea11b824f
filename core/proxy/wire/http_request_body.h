// Where the body of a request a local client sends ends (RFC 9112, section 6),
// so that the relay of plain requests can count each body through without
// keeping it and judge the next request's head when it comes. Pure: bytes in,
// counts out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantaro::core {

// How a request's head says its body is framed, as readRequestHead
// (http_head_reading.h) reads it.
struct BodyFraming {
    enum class Kind {
        None,     // no body: the next byte begins the next head
        Length,   // `length` bytes
        Chunked,  // chunks up to the last one and its trailer lines
    };
    Kind kind = Kind::None;
    uint64_t length = 0;
};

// What of the bytes at hand belongs to the body.
struct BodyStep {
    std::size_t body = 0;  // the first `body` bytes are the body's
    bool ended = false;    // and it ends with them: the next byte begins a head
    std::string error;     // chunk framing that cannot be read: nothing can be trusted to be body
};

// Counts one body through as it arrives, in any pieces. A chunk's size line
// may carry extensions; its data ends with CR LF or a bare LF, and so does
// each line; a size has at most 15 hexadecimal digits.
class RequestBody {
public:
    // A body already over: the next byte begins a head.
    RequestBody() = default;
    explicit RequestBody(BodyFraming framing);

    BodyStep take(std::string_view bytes);
    bool ended() const { return state_ == State::Ended; }

private:
    enum class State {
        Ended,
        Length,       // `left_` bytes to go
        Size,         // the hexadecimal digits of a chunk's size
        SizeLineEnd,  // extensions, up to the line feed
        SizeLf,       // a CR came: the line feed must follow
        Data,         // `left_` bytes of a chunk's data
        DataCr,       // the line end behind a chunk's data
        DataLf,
        TrailerStart,  // after the last chunk: a trailer line, or the empty line that ends the body
        TrailerLine,
        TrailerLf,
    };
    State state_ = State::Ended;
    uint64_t left_ = 0;
    int digits_ = 0;
};

}  // namespace zantaro::core
