/*
 * Checks and measures a request body as it arrives, with a state machine kept in state_, left_ and
 * digits_ across calls. The constructor picks the starting state from the framing. Each take call
 * then walks the given bytes until the body ends, a byte breaks the framing, or the piece runs
 * out, so a body may be fed in any number of pieces. Content-Length bytes and chunk data are
 * skipped in bulk, while chunk size lines, extensions and trailers are checked byte by byte.
 */
#include "proxy/wire/http_request_body.h"

#include "proxy/wire/http_request_head.h"

#include <algorithm>

namespace zantaro::core {
namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// Anything below a space but the tab, and DEL.
bool control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

// Returns -1 for a byte that is not a hex digit, which is how the size state tells where the size
// ends.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Only computes the next state for one byte of a chunk extension and changes nothing; Ended here
// means the byte is not allowed, which take turns into a fault.
RequestBody::State RequestBody::extensionStep(char c) const {
    // What may end a name or a value: the next extension, or the line (a
    // bare line feed too, as after a size).
    const auto afterWord = [this, c](State blankThen) {
        if (c == ';') return State::BeforeName;
        if (c == '\r') return State::SizeLf;
        if (c == '\n') return left_ == 0 ? State::TrailerStart : State::Data;
        return blank(c) ? blankThen : State::Ended;
    };
    switch (state_) {
        case State::BeforeSemicolon:
            return afterWord(State::BeforeSemicolon);
        case State::BeforeName:
            if (isTokenChar(c)) return State::Name;
            return blank(c) ? State::BeforeName : State::Ended;
        case State::Name:
            if (isTokenChar(c)) return State::Name;
            return c == '=' ? State::BeforeValue : afterWord(State::AfterName);
        case State::AfterName:
            return c == '=' ? State::BeforeValue : afterWord(State::AfterName);
        case State::BeforeValue:
            if (isTokenChar(c)) return State::Token;
            if (c == '"') return State::Quoted;
            return blank(c) ? State::BeforeValue : State::Ended;
        case State::Token:
            return isTokenChar(c) ? State::Token : afterWord(State::BeforeSemicolon);
        // A quoted string takes any byte but a control, the quote ending it
        // and the backslash, which lets the next byte in (RFC 9110 section 5.6.4).
        case State::Quoted:
            if (c == '"') return State::BeforeSemicolon;
            if (c == '\\') return State::QuotedPair;
            return control(c) ? State::Ended : State::Quoted;
        case State::QuotedPair:
            return control(c) ? State::Ended : State::Quoted;
        default:
            return State::Ended;
    }
}

// A Content-Length of 0 starts Ended, so take consumes nothing and reports the body ended.
RequestBody::RequestBody(BodyFraming framing) {
    switch (framing.kind) {
        case BodyFraming::Kind::None:
            state_ = State::Ended;
            break;
        case BodyFraming::Kind::Length:
            left_ = framing.length;
            state_ = left_ == 0 ? State::Ended : State::Length;
            break;
        case BodyFraming::Kind::Chunked:
            state_ = State::Size;
            break;
    }
}

BodyStep RequestBody::take(std::string_view bytes) {
    size_t at = 0;
    // at is not advanced on a fault, so the step's count points at the offending byte.
    auto fault = [&at](std::string why) { return BodyStep{at, false, std::move(why)}; };
    // After a size line: the chunk's data, or the trailer behind the last chunk.
    auto sizeRead = [this] { return left_ == 0 ? State::TrailerStart : State::Data; };
    // Clears the size before the next size line, since its digits are added onto left_.
    auto nextSize = [this] {
        left_ = 0;
        digits_ = 0;
        return State::Size;
    };
    while (at < bytes.size() && state_ != State::Ended) {
        const char c = bytes[at];
        switch (state_) {
            case State::Length:
            case State::Data: {
                // Skips as much as this piece holds: with left_ 10 and 4 bytes given, at moves 4
                // and left_ becomes 6 for the next call; continue skips the ++at below.
                const uint64_t count = std::min<uint64_t>(left_, bytes.size() - at);
                at += static_cast<size_t>(count);
                left_ -= count;
                // Chunk data must be followed by its line end, checked in DataCr; a length body
                // ends right here.
                if (left_ == 0) state_ = state_ == State::Length ? State::Ended : State::DataCr;
                continue;
            }
            case State::Size: {
                if (const int digit = hexDigit(c); digit >= 0) {
                    // At most 15 hex digits keep left_ below 2^60, so left_ * 16 + digit cannot
                    // overflow; "1a" gives 1 * 16 + 10 = 26. Leading zeros count toward the limit.
                    if (++digits_ > 15) return fault("a chunk size of more than 15 digits");
                    left_ = left_ * 16 + static_cast<uint64_t>(digit);
                } else if (digits_ == 0) {
                    return fault("a chunk size that is not a number");
                } else if (c == '\r') {
                    state_ = State::SizeLf;
                } else if (c == '\n') {
                    // A bare LF ends the size line too; a size of 0 leads to the trailer, not to
                    // data.
                    state_ = sizeRead();
                } else if (c == ';') {
                    state_ = State::BeforeName;
                } else if (blank(c)) {
                    state_ = State::BeforeSemicolon;
                } else {
                    return fault("a chunk size followed by something else");
                }
                break;
            }
            case State::BeforeSemicolon:
            case State::BeforeName:
            case State::Name:
            case State::AfterName:
            case State::BeforeValue:
            case State::Token:
            case State::Quoted:
            case State::QuotedPair: {
                const State next = extensionStep(c);
                if (next == State::Ended) return fault("a chunk extension that is not a name with an optional value");
                state_ = next;
                break;
            }
            // Trailer lines are not parsed as fields, only kept free of control characters up to
            // their line end.
            case State::TrailerLine:
                if (c == '\n') {
                    state_ = State::TrailerStart;
                } else if (c == '\r') {
                    state_ = State::TrailerLineLf;
                } else if (control(c)) {
                    return fault("a control character in a trailer line");
                }
                break;
            case State::TrailerLineLf:
                if (c != '\n') return fault("a trailer line with a CR but no line feed");
                state_ = State::TrailerStart;
                break;
            case State::SizeLf:
                if (c != '\n') return fault("a chunk size line with a CR but no line feed");
                state_ = sizeRead();
                break;
            case State::DataCr:
                if (c == '\r') {
                    state_ = State::DataLf;
                } else if (c == '\n') {
                    state_ = nextSize();
                } else {
                    return fault("chunk data longer than its size");
                }
                break;
            case State::DataLf:
                if (c != '\n') return fault("chunk data longer than its size");
                state_ = nextSize();
                break;
            // An empty line here ends the body; any other allowed byte opens a trailer line.
            case State::TrailerStart:
                if (c == '\r') {
                    state_ = State::TrailerLf;
                } else if (c == '\n') {
                    state_ = State::Ended;
                } else if (control(c)) {
                    return fault("a control character in a trailer line");
                } else {
                    state_ = State::TrailerLine;
                }
                break;
            case State::TrailerLf:
                if (c != '\n') return fault("a trailer's empty line with a CR but no line feed");
                state_ = State::Ended;
                break;
            case State::Ended:
                break;
        }
        ++at;
    }
    // A piece that runs out mid-body returns its full length, not ended and with no error; once
    // ended, bytes after the body are left uncounted for the caller.
    return BodyStep{at, state_ == State::Ended, {}};
}

}  // namespace zantaro::core
