/*
 * Rejects archive names that could reach outside the unpack folder, then rebuilds the rest from
 * its non-empty, non-"." components.
 */
#include "update/archive_entry_path.h"

namespace zantaro::update {

std::optional<std::string> safeEntryPath(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return std::nullopt;
    // A drive letter means an absolute name on the system that made it.
    if (name.size() >= 2 && name[1] == ':') return std::nullopt;

    std::string path;
    size_t start = 0;
    // The condition uses <= so that the last component is read even when it is empty. For
    // "a/./b//c/", the components are a, ., b, an empty one, c and an empty one, which gives
    // "a/b/c". After the last component, start is size + 1 and the loop ends.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view component = name.substr(start, end - start);
        if (component == "..") return std::nullopt;
        if (!component.empty() && component != ".") {
            if (!path.empty()) path += '/';
            path += component;
        }
        start = end + 1;
    }
    // Names such as "./" or "." have no components left.
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace zantaro::update
