// Whether a name stored in an update archive may become a file under the
// unpack folder, and the relative path it becomes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zantaro::update {

// The name as a relative path of plain components joined by '/', or nothing
// when it must not be unpacked: empty, absolute ("/x", "C:x"), holding a
// backslash (read as a separator elsewhere), a NUL or a ".." component, or
// naming nothing but the folder itself. Empty and "." components are dropped;
// a trailing '/' (a folder entry) is kept off the result.
std::optional<std::string> safeEntryPath(std::string_view name);

}  // namespace zantaro::update
