/*
 * Builds the XDG autostart entry that starts the program at login, and writes or removes its file.
 * loginItemEntry quotes the absolute executable path into the Exec line, and setLoginItemEnabled
 * writes the result with writePrivateFile or deletes the file.
 */
#include "login_item.h"

#include "app_folders.h"
#include "private_file.h"

#include <system_error>

namespace zantaro::platform {
namespace {

// One argument of an Exec line, quoted as the Desktop Entry Specification
// asks: inside double quotes `"`, `` ` ``, `$` and `\` take a backslash; then
// the string rule doubles every backslash again, and a literal `%` is `%%`.
std::optional<std::string> quotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        // An Exec argument has no escape for control characters, so any one of them refuses the
        // whole path.
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
        switch (c) {
            case '"':
            case '`':
            case '$':
                // For example, `$` becomes `\\$`: the backslash that quoting asks for, doubled by
                // the string rule.
                quoted += "\\\\";
                quoted += c;
                break;
            case '\\':
                // One backslash becomes four: quoting's two, each doubled again by the string
                // rule.
                quoted += "\\\\\\\\";
                break;
            case '%':
                quoted += "%%";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

}  // namespace

std::filesystem::path loginItemPath() {
    return configHome() / "autostart" / (std::string(LoginItemIdentifier) + ".desktop");
}

std::optional<std::string> loginItemEntry(const std::filesystem::path& executable) {
    if (!executable.is_absolute()) return std::nullopt;
    auto exec = quotedExecArgument(executable.string());
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zantaro\n"
           "Exec=" +
           *exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool setLoginItemEnabled(bool enabled, const std::filesystem::path& executable) {
    const auto path = loginItemPath();
    if (!enabled) {
        std::error_code error;
        std::filesystem::remove(path, error);
        // A missing entry counts as disabled, because remove reports no error when there is
        // nothing to remove.
        return !error && !std::filesystem::exists(path, error);
    }
    auto entry = loginItemEntry(executable);
    if (!entry) return false;
    return writePrivateFile(path, *entry);
}

}  // namespace zantaro::platform
