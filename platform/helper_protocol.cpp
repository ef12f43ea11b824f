/*
 * Frames and JSON payloads for HelperRequest and AppMessage. A frame is a 4-byte big-endian length
 * followed by that many payload bytes, and FrameReader takes whole payloads out of its buffer_.
 * Each payload is a JSON object whose "call" member names the request or message; each encode
 * function writes the members its matching parse function reads. Parsing gives nothing on invalid
 * JSON, a non-object, an unknown call or a missing or non-string member, and ignores extra
 * members.
 */
#include "helper_protocol.h"

#include <nlohmann/json.hpp>

namespace zantaro::platform::helper {
namespace {

using Json = nlohmann::ordered_json;

// The member `name` as a string, when present and a string.
std::optional<std::string> text(const Json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<Json> object(std::string_view payload) {
    // With exceptions off, malformed input parses to a discarded value, which is not an object and
    // so is refused here.
    Json document = Json::parse(payload, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    return document;
}

}  // namespace

std::string encodeFrame(std::string_view payload) {
    // A 300-byte payload gets the header bytes 00 00 01 2C.
    const auto size = static_cast<uint32_t>(payload.size());
    std::string frame{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                      static_cast<char>(size)};
    frame.append(payload);
    return frame;
}

FrameReader::Status FrameReader::next(std::string& payload) {
    // consumed_ marks where unread data starts; the buffer is cleared only once every byte in it
    // has been taken.
    const size_t available = buffer_.size() - consumed_;
    if (available < 4) return Status::NeedMore;
    const auto* head = reinterpret_cast<const unsigned char*>(buffer_.data() + consumed_);
    const size_t size = (size_t{head[0]} << 24) | (size_t{head[1]} << 16) | (size_t{head[2]} << 8) | head[3];
    // The length is checked as soon as the header arrives, before any wait for the body; TooLarge
    // consumes nothing, so every later call returns it again.
    if (size > MaxFrameSize) return Status::TooLarge;
    // A partial frame consumes nothing; the next call rereads the same header.
    if (available < 4 + size) return Status::NeedMore;
    payload.assign(buffer_, consumed_ + 4, size);
    consumed_ += 4 + size;
    if (consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    }
    return Status::Frame;
}

std::string encodeRequest(const HelperRequest& request) {
    switch (request.kind) {
    case HelperRequest::Kind::GetVersion: return Json{{"call", "getVersion"}}.dump();
    case HelperRequest::Kind::InstallToPath:
        return Json{{"call", "installToPath"}, {"from", request.from}, {"to", request.to}}.dump();
    case HelperRequest::Kind::InstallApp: return Json{{"call", "installApp"}, {"from", request.from}}.dump();
    }
    // Reached only by a kind value outside the listed enumerators, giving an empty payload.
    return {};
}

std::optional<HelperRequest> parseRequest(std::string_view payload) {
    const auto document = object(payload);
    const auto call = document ? text(*document, "call") : std::nullopt;
    if (!call) return std::nullopt;
    if (*call == "getVersion") return HelperRequest{};
    if (*call == "installToPath") {
        auto from = text(*document, "from");
        auto to = text(*document, "to");
        if (!from || !to) return std::nullopt;
        // Both paths must be strings; anything else in the object is ignored.
        return HelperRequest{HelperRequest::Kind::InstallToPath, std::move(*from), std::move(*to)};
    }
    if (*call == "installApp") {
        auto from = text(*document, "from");
        if (!from) return std::nullopt;
        return HelperRequest{HelperRequest::Kind::InstallApp, std::move(*from), {}};
    }
    return std::nullopt;
}

std::string encodeMessage(const AppMessage& message) {
    switch (message.kind) {
    case AppMessage::Kind::Version: {
        Json version{{"call", "version"}, {"version", message.text}};
        // The digest is written only when non-empty, and parseMessage turns a missing one back
        // into an empty string, so both cases read back the same.
        if (!message.digest.empty()) version["digest"] = message.digest;
        return version.dump();
    }
    case AppMessage::Kind::NeedExitApp: return Json{{"call", "needExitApp"}}.dump();
    case AppMessage::Kind::Message:
        // The wire name "sendMessage" differs from Kind::Message; `type` and `text` travel as
        // "type" and "message".
        return Json{{"call", "sendMessage"}, {"type", message.type}, {"message", message.text}}.dump();
    case AppMessage::Kind::LogStdOut: return Json{{"call", "logWithStdOut"}, {"text", message.text}}.dump();
    case AppMessage::Kind::LogStdErr: return Json{{"call", "logWithStdErr"}, {"text", message.text}}.dump();
    }
    return {};
}

std::optional<AppMessage> parseMessage(std::string_view payload) {
    const auto document = object(payload);
    const auto call = document ? text(*document, "call") : std::nullopt;
    if (!call) return std::nullopt;
    using Kind = AppMessage::Kind;
    // Any other members of a needExitApp payload are ignored.
    if (*call == "needExitApp") return AppMessage{Kind::NeedExitApp, {}, {}};
    // Builds the kinds that carry one string, kept in `text`, with an empty type.
    const auto single = [&](Kind kind, const char* member) -> std::optional<AppMessage> {
        auto value = text(*document, member);
        if (!value) return std::nullopt;
        return AppMessage{kind, {}, std::move(*value)};
    };
    if (*call == "version") {
        auto version = single(Kind::Version, "version");
        // A digest that is missing or not a string becomes empty; the message itself is still
        // accepted.
        if (version) version->digest = text(*document, "digest").value_or(std::string());
        return version;
    }
    if (*call == "logWithStdOut") return single(Kind::LogStdOut, "text");
    if (*call == "logWithStdErr") return single(Kind::LogStdErr, "text");
    if (*call == "sendMessage") {
        auto type = text(*document, "type");
        auto message = text(*document, "message");
        if (!type || !message) return std::nullopt;
        return AppMessage{Kind::Message, std::move(*type), std::move(*message)};
    }
    return std::nullopt;
}

}  // namespace zantaro::platform::helper
