/*
 * Percent-escapes text for URL queries and form bodies, and joins a map of pairs into one
 * key=value&key=value string in the map's key order.
 */
#include "api_client/form_encoding.h"

namespace zantaro::core::api {

std::string queryEscape(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            // Any other byte, including UTF-8 bytes above 127, becomes %XX in upper-case hex: a
            // slash (0x2F) gives %2F and byte 0xC3 gives %C3.
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string encodeForm(const FormValues& values) {
    std::string out;
    for (const auto& [key, value] : values) {
        if (!out.empty()) out.push_back('&');
        out += queryEscape(key);
        out.push_back('=');
        out += queryEscape(value);
    }
    return out;
}

}  // namespace zantaro::core::api
