/*
 * Splits the core's failure text at its first '@' into a known kind and a detail, and for a
 * proxy-config failure also decodes the service's refusal from that detail. The two predicates
 * then test the kind together with the decoded status.
 */
#include "service/models/core_error_text.h"

#include "zantaro/service_refusal.h"

namespace zantaro::models {

CoreErrorText CoreErrorText::read(std::string_view text) {
    CoreErrorText error;
    const size_t at = text.find('@');
    const std::string_view name = text.substr(0, at);
    // The name is the whole text when it has no '@'. A name matching no kind leaves kind empty,
    // and then the whole text becomes the detail.
    for (const auto& [kind, wireName] : error_kinds::names) {
        if (name == wireName) error.kind = kind;
    }
    if (!error.kind) {
        error.detail = std::string(text);
        return error;
    }
    if (at != std::string_view::npos) error.detail = std::string(text.substr(at + 1));
    if (error.kind != error_kinds::Kind::ReqProxyConfig) return error;
    if (auto refusal = service_refusal::decode(error.detail)) {
        error.serviceStatus = refusal->status;
        error.serviceMessage = std::move(refusal->message);
    }
    return error;
}

bool CoreErrorText::refusedTokens() const {
    return kind == error_kinds::Kind::ReqProxyConfig && (serviceStatus == 401 || serviceStatus == 403);
}

bool CoreErrorText::proxyNotFound() const {
    return kind == error_kinds::Kind::ReqProxyConfig && serviceStatus == 404;
}

}  // namespace zantaro::models
