#include "service/models/core_error_text.h"

#include <charconv>

namespace zantaro::models {
namespace {

// "status:<three digits>|message:<text>", the text running to the end.
bool readRefusal(std::string_view detail, CoreErrorText& error) {
    using error_kinds::messageField;
    using error_kinds::statusField;
    if (!detail.starts_with(statusField)) return false;
    detail.remove_prefix(statusField.size());
    const size_t bar = detail.find('|');
    if (bar == std::string_view::npos) return false;
    const std::string_view digits = detail.substr(0, bar);
    int status = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
    if (failure != std::errc() || end != digits.data() + digits.size() || digits.size() != 3 || status < 100) {
        return false;
    }
    const std::string_view rest = detail.substr(bar);
    if (!rest.starts_with(messageField)) return false;
    error.serviceStatus = status;
    error.serviceMessage = std::string(rest.substr(messageField.size()));
    return true;
}

}  // namespace

CoreErrorText CoreErrorText::read(std::string_view text) {
    CoreErrorText error;
    const size_t at = text.find('@');
    const std::string_view name = text.substr(0, at);
    for (const auto& [kind, wireName] : error_kinds::names) {
        if (name == wireName) error.kind = kind;
    }
    if (!error.kind) {
        error.detail = std::string(text);
        return error;
    }
    if (at != std::string_view::npos) error.detail = std::string(text.substr(at + 1));
    if (error.kind == error_kinds::Kind::ReqProxyConfig) readRefusal(error.detail, error);
    return error;
}

bool CoreErrorText::refusedTokens() const {
    return kind == error_kinds::Kind::ReqProxyConfig && (serviceStatus == 401 || serviceStatus == 403);
}

bool CoreErrorText::proxyNotFound() const {
    return kind == error_kinds::Kind::ReqProxyConfig && serviceStatus == 404;
}

}  // namespace zantaro::models
