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
// may carry extensions as RFC 9112 writes them (`;name`, `;name=token`,
// `;name="quoted"`, white space around each); its data ends with CR LF or a
// bare LF, and so does each line; a size has at most 15 hexadecimal digits.
// A control byte or a bare CR in a size line or a trailer line is refused:
// another reader may end the line there, and read the rest as a request.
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
        Size,  // the hexadecimal digits of a chunk's size
        // A size line's extensions, up to its end.
        BeforeSemicolon,  // white space, then ";" or the line's end
        BeforeName,       // white space, then a name
        Name,
        AfterName,    // white space, then "=", ";" or the line's end
        BeforeValue,  // white space, then a token or a quoted string
        Token,
        Quoted,
        QuotedPair,  // the byte behind a backslash in a quoted string
        SizeLf,      // a CR came: the line feed must follow
        Data,         // `left_` bytes of a chunk's data
        DataCr,       // the line end behind a chunk's data
        DataLf,
        TrailerStart,  // after the last chunk: a trailer line, or the empty line that ends the body
        TrailerLine,
        TrailerLineLf,  // a CR came in a trailer line: the line feed must follow
        TrailerLf,
    };
    // The next state of a size line's extensions after `c`; Ended when
    // `c` cannot come there.
    State extensionStep(char c) const;
    State state_ = State::Ended;
    uint64_t left_ = 0;
    int digits_ = 0;
};

}  // namespace zantaro::core
