#include "proxy/wire/http_request_body.h"

#include <algorithm>

namespace zantaro::core {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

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
    auto fault = [&at](std::string why) { return BodyStep{at, false, std::move(why)}; };
    // After a size line: the chunk's data, or the trailer behind the last chunk.
    auto sizeRead = [this] { return left_ == 0 ? State::TrailerStart : State::Data; };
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
                const uint64_t count = std::min<uint64_t>(left_, bytes.size() - at);
                at += static_cast<size_t>(count);
                left_ -= count;
                if (left_ == 0) state_ = state_ == State::Length ? State::Ended : State::DataCr;
                continue;
            }
            case State::Size: {
                if (const int digit = hexDigit(c); digit >= 0) {
                    if (++digits_ > 15) return fault("a chunk size of more than 15 digits");
                    left_ = left_ * 16 + static_cast<uint64_t>(digit);
                } else if (digits_ == 0) {
                    return fault("a chunk size that is not a number");
                } else if (c == '\r') {
                    state_ = State::SizeLf;
                } else if (c == '\n') {
                    state_ = sizeRead();
                } else if (c == ';' || c == ' ' || c == '\t') {
                    state_ = State::SizeLineEnd;
                } else {
                    return fault("a chunk size followed by something else");
                }
                break;
            }
            case State::SizeLineEnd:
            case State::TrailerLine: {
                const size_t lf = bytes.find('\n', at);
                if (lf == std::string_view::npos) {
                    at = bytes.size();
                    continue;
                }
                at = lf;
                state_ = state_ == State::SizeLineEnd ? sizeRead() : State::TrailerStart;
                break;
            }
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
            case State::TrailerStart:
                if (c == '\r') {
                    state_ = State::TrailerLf;
                } else if (c == '\n') {
                    state_ = State::Ended;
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
    return BodyStep{at, state_ == State::Ended, {}};
}

}  // namespace zantaro::core
