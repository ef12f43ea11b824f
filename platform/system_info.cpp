/*
 * Gathers the facts of the running system from an os-release file and from uname. parseOsRelease
 * walks the text line by line, trims each line, skips comments, blank lines and lines without a
 * valid key, and unquotes values the way a shell would. systemInfo reads the first file of its
 * list that opens, keeps three of its keys and adds the kernel and machine names from uname.
 */
#include "system_info.h"

#include "private_file.h"

#include <optional>

#include <sys/utsname.h>

namespace zantaro::platform {
namespace {

bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A value as a shell would read it, for the quoting os-release allows; nothing
// when its quotes do not close.
std::optional<std::string> unquote(std::string_view value) {
    // A bare or empty value is kept as written, inner spaces included.
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) return std::string(value);
    const char quote = value.front();
    std::string text;
    for (size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        // The closing quote must be the last character: "a"b gives nothing.
        if (c == quote) return i + 1 == value.size() ? std::optional(text) : std::nullopt;
        // Only inside double quotes does a backslash take the next character literally, so "a\"b"
        // gives a"b; inside single quotes it is kept.
        if (quote == '"' && c == '\\' && i + 1 < value.size()) {
            text.push_back(value[++i]);
        } else {
            text.push_back(c);
        }
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::map<std::string, std::string> parseOsRelease(std::string_view text) {
    std::map<std::string, std::string> values;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Without a newline the last line runs to the end of the text and the loop stops after it.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        // A line starting with = has no key and is skipped.
        if (equals == 0 || equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        bool validKey = true;
        for (char c : key) validKey = validKey && isKeyCharacter(c);
        if (!validKey) continue;
        // A later assignment of the same key overwrites an earlier one; a value whose quotes do
        // not close drops the line and leaves any earlier value in place.
        if (auto value = unquote(line.substr(equals + 1))) values[std::string(key)] = std::move(*value);
    }
    return values;
}

SystemInfo systemInfo(const std::vector<std::filesystem::path>& osReleaseFiles) {
    SystemInfo info;
    for (const auto& file : osReleaseFiles) {
        auto text = readWholeFile(file);
        // An unreadable file passes on to the next; a readable one ends the search even without
        // the keys, which are then empty, since operator[] inserts them.
        if (!text) continue;
        auto values = parseOsRelease(*text);
        info.distribution = values["NAME"];
        info.version = values["VERSION_ID"];
        info.vendor = values["VENDOR_NAME"];
        break;
    }
    utsname names{};
    // If uname fails, kernel and machine stay empty.
    if (::uname(&names) == 0) {
        info.kernel = std::string(names.sysname) + " " + names.release;
        info.machine = names.machine;
    }
    return info;
}

}  // namespace zantaro::platform
