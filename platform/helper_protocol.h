// The link between the application and the privileged updater: JSON
// messages, each framed by its length as a 32-bit big-endian number. The
// codec does no I/O; a reader takes bytes as they arrive and hands out whole
// frames, so a frame split across reads or several in one read are alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::platform::helper {

// A frame larger than this ends the connection: no honest message is near it.
inline constexpr size_t MaxFrameSize = 64 * 1024;

// The version the updater built from this tree answers with; the application
// built beside it expects the same.
inline constexpr std::string_view UpdaterVersion = "1.0.0";

std::string encodeFrame(std::string_view payload);

class FrameReader {
public:
    enum class Status { Frame, NeedMore, TooLarge };

    void append(std::string_view bytes) { buffer_.append(bytes); }
    // The next whole frame's payload into `payload`; TooLarge stays so.
    Status next(std::string& payload);

private:
    std::string buffer_;
    size_t consumed_ = 0;
};

// What the application asks of the updater.
struct HelperRequest {
    enum class Kind { GetVersion, InstallToPath, InstallApp };
    Kind kind = Kind::GetVersion;
    std::string from;  // the new install folder (InstallToPath, InstallApp)
    std::string to;    // the installed folder it replaces (InstallToPath)
};

// What the updater sends back to the application.
struct AppMessage {
    enum class Kind { Version, NeedExitApp, Message, LogStdOut, LogStdErr };
    Kind kind = Kind::Version;
    std::string type;  // Message: "ERROR"
    std::string text;  // Version: the version; Message: its text; Log*: the line
    std::string digest{};  // Version: SHA-256 of the updater's executable (hex), when it could read it
};

std::string encodeRequest(const HelperRequest& request);
std::optional<HelperRequest> parseRequest(std::string_view payload);
std::string encodeMessage(const AppMessage& message);
std::optional<AppMessage> parseMessage(std::string_view payload);

}  // namespace zantaro::platform::helper
