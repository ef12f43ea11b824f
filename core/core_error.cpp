#include "core_error.h"

#include "zantaro/error_kinds.h"

namespace zantaro::core {

std::string_view wireName(ErrorKind kind) {
    // No default: a kind added without its name is a compiler warning.
    switch (kind) {
        case ErrorKind::ReqProxyConfig:
            return error_kinds::reqProxyConfig;
        case ErrorKind::CreateProxy:
            return error_kinds::createProxy;
        case ErrorKind::BindPort:
            return error_kinds::bindPort;
        case ErrorKind::PortWaiting:
            return error_kinds::portWaiting;
    }
    return "error";
}

std::string wireText(const CoreError& error) {
    std::string text(wireName(error.kind));
    text += '@';
    text += error.detail;
    return text;
}

}  // namespace zantaro::core
