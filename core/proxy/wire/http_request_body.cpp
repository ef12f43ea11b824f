#include "proxy/wire/http_request_body.h"

#include "proxy/wire/http_request_head.h"

#include <strings.h>
#include <algorithm>
#include <optional>

namespace zantaro::core {
namespace {

bool sameName(std::string_view name, std::string_view wanted) {
    return name.size() == wanted.size() && ::strncasecmp(name.data(), wanted.data(), wanted.size()) == 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "5" or "5, 5": a list of the same number, as a field repeated by a proxy
// on the way reads. Up to 19 digits, so that it fits.
std::optional<uint64_t> lengthValue(std::string_view value) {
    std::optional<uint64_t> found;
    size_t begin = 0;
    for (;;) {
        const size_t comma = value.find(',', begin);
        const auto element = trim(value.substr(begin, comma == std::string_view::npos ? comma : comma - begin), " \t");
        if (element.empty() || element.size() > 19 || element.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        uint64_t number = 0;
        for (char c : element) number = number * 10 + static_cast<uint64_t>(c - '0');
        if (found && *found != number) return std::nullopt;
        found = number;
        if (comma == std::string_view::npos) return found;
        begin = comma + 1;
    }
}

// The last coding a Transfer-Encoding value names, without its parameters.
std::string_view lastCoding(std::string_view value) {
    std::string_view last;
    size_t begin = 0;
    for (;;) {
        const size_t comma = value.find(',', begin);
        auto element = value.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
        element = trim(element.substr(0, element.find(';')), " \t");
        if (!element.empty()) last = element;
        if (comma == std::string_view::npos) return last;
        begin = comma + 1;
    }
}

}  // namespace

Expected<BodyFraming, std::string> requestBodyFraming(std::string_view head) {
    std::optional<uint64_t> length;
    bool coded = false;
    std::string_view coding;
    bool previousFrames = false;
    for (size_t end = head.find('\n'); end != std::string_view::npos;) {
        const size_t begin = end + 1;
        end = head.find('\n', begin);
        auto line = head.substr(begin, end == std::string_view::npos ? end : end - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        if (line.front() == ' ' || line.front() == '\t') {
            if (previousFrames) return Unexpected{std::string("a framing field folded onto a further line")};
            continue;
        }
        previousFrames = false;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto written = line.substr(0, colon);
        const auto name = trim(written, " \t");
        const bool isLength = sameName(name, "content-length");
        if (!isLength && !sameName(name, "transfer-encoding")) continue;
        previousFrames = true;
        if (name.size() != written.size()) {
            return Unexpected{"white space before the colon of " + std::string(name)};
        }
        const auto value = line.substr(colon + 1);
        if (isLength) {
            const auto number = lengthValue(value);
            if (!number || (length && *length != *number)) {
                return Unexpected{std::string("a Content-Length that is not one number")};
            }
            length = number;
        } else {
            coded = true;
            // A later field goes on the list of an earlier one.
            if (const auto last = lastCoding(value); !last.empty()) coding = last;
        }
    }
    if (coded) {
        if (length) return Unexpected{std::string("both Transfer-Encoding and Content-Length")};
        if (!sameName(coding, "chunked")) return Unexpected{std::string("a Transfer-Encoding that does not end in chunked")};
        return BodyFraming{BodyFraming::Kind::Chunked, 0};
    }
    if (length) return BodyFraming{BodyFraming::Kind::Length, *length};
    return BodyFraming{};
}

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
