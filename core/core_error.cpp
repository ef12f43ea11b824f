#include "core_error.h"

namespace zantaro::core {

std::string_view wireName(ErrorKind kind) {
    // No default: a kind added without its name is a compiler warning.
    switch (kind) {
        case ErrorKind::ReqProxyConfig:
            return "req_proxy_config_error";
        case ErrorKind::CreateProxy:
            return "create_proxy_error";
        case ErrorKind::BindPort:
            return "bind_port_error";
        case ErrorKind::PortWaiting:
            return "port_waiting_error";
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
