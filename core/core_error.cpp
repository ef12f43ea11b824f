/*
 * Renders CoreError values as "name@detail" for the wire and in words for people. In the worded
 * form, a detail that decodes as a service refusal shows its message and status.
 */
#include "core_error.h"

#include "zantaro/service_refusal.h"

namespace zantaro::core {

std::string_view wireName(ErrorKind kind) {
    return error_kinds::nameOf(kind);
}

// A kind whose wire name is N, with detail d, gives "N@d".
std::string wireText(const CoreError& error) {
    std::string text(wireName(error.kind));
    text += '@';
    text += error.detail;
    return text;
}

std::string serviceText(std::string_view detail) {
    // A detail that does not decode as a refusal passes through unchanged.
    if (const auto refusal = service_refusal::decode(detail)) {
        return refusal->message + " (" + std::to_string(refusal->status) + ")";
    }
    return std::string(detail);
}

std::string describe(const CoreError& error) {
    const char* meaning = "";
    switch (error.kind) {
        case ErrorKind::ReqProxyConfig:
            meaning = "the service did not give the proxy";
            break;
        case ErrorKind::CreateProxy:
            meaning = "the proxy could not be set up";
            break;
        case ErrorKind::BindPort:
            meaning = "the port could not be opened";
            break;
        // The detail is returned as is, with no prefix and no refusal decoding.
        case ErrorKind::PortWaiting:  // says it in words already
            return error.detail;
    }
    // A kind not named in the switch leaves `meaning` empty, giving ": " followed by the text.
    return std::string(meaning) + ": " + serviceText(error.detail);
}

}  // namespace zantaro::core
