/*
 * Converts between form-encoded text and a key-to-value map. parseForm splits on '&' and then on
 * the first '=', and decodes each side with percentDecode. encodeForm walks the map in key order
 * and escapes each side with appendEncoded.
 */
#include "testbed/wire/form.h"

#include <cctype>

namespace zantaro::testbed::wire {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendEncoded(std::string& out, std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        // Unreserved characters pass unchanged and space becomes '+'. Every other byte becomes
        // "%XX" in uppercase, so "a&b" encodes as "a%26b".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0x0F];
        }
    }
}

}  // namespace

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::map<std::string, std::string> parseForm(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        size_t end = text.find('&');
        std::string_view pair = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Empty pieces from "&&" or a trailing '&' are skipped, and a piece with no '=' gets an
        // empty value.
        if (pair.empty()) continue;
        size_t equals = pair.find('=');
        std::string key = percentDecode(pair.substr(0, equals));
        std::string value = equals == std::string_view::npos ? "" : percentDecode(pair.substr(equals + 1));
        fields[std::move(key)] = std::move(value);
    }
    return fields;
}

std::string encodeForm(const std::map<std::string, std::string>& fields) {
    std::string out;
    for (const auto& [key, value] : fields) {
        if (!out.empty()) out += '&';
        appendEncoded(out, key);
        out += '=';
        appendEncoded(out, value);
    }
    return out;
}

}  // namespace zantaro::testbed::wire
