/*
 * Reads the updater's settings through one opened descriptor, so the bytes parsed are those of the
 * file that passed the type and, under root, owner and mode checks. parseUpdaterConfig starts from
 * the built-in publisher key, walks the text line by line, refuses repeated or unknown keys and
 * bad values, and finally requires an install path and at least one user.
 */
#include "updater_config.h"

#include "ed25519_key.h"
#include "publisher_key.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::updater {
namespace {

// An all-blank string returns empty, so the npos from find_last_not_of is never used.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<uid_t> userId(const std::string& word) {
    unsigned long number = 0;
    // Digits only are taken as a uid as they stand; anything else, including a number too large
    // for unsigned long, is looked up as a user name.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    if (error == std::errc() && end == word.data() + word.size()) return static_cast<uid_t>(number);
    passwd entry {};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwnam_r(word.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return found->pw_uid;
}

}  // namespace

std::optional<UpdaterConfig> readUpdaterConfig(const std::filesystem::path& file, std::string& error) {
    // O_NOFOLLOW refuses a symbolic link at the last step, and O_NONBLOCK keeps open from waiting
    // on a FIFO, which the S_ISREG check then rejects.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    // Enforced only when the effective uid is root; under another account the file is read
    // whatever its owner and mode.
    if (::geteuid() == 0 && (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)))) {
        ::close(fd);
        error = file.string() + " must be owned by root and writable by root only";
        return std::nullopt;
    }
    // The file that was checked, not whatever lies at its path by now.
    constexpr size_t SizeCap = 64 * 1024;
    // One byte past the cap tells an oversized file from one of exactly the cap: 65537 bytes read
    // means too large.
    std::string text(SizeCap + 1, '\0');
    size_t got = 0;
    for (ssize_t count; got < text.size() && (count = ::read(fd, text.data() + got, text.size() - got)) != 0;) {
        // Interrupted reads are retried; any other read error ends the loop, and the bytes got so
        // far are parsed.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) break;
        got += static_cast<size_t>(count);
    }
    ::close(fd);
    if (got > SizeCap) {
        error = file.string() + " is larger than " + std::to_string(SizeCap) + " bytes";
        return std::nullopt;
    }
    text.resize(got);
    return parseUpdaterConfig(text, file.string(), error);
}

std::optional<UpdaterConfig> parseUpdaterConfig(std::string_view text, const std::string& name, std::string& error) {
    UpdaterConfig config;
    config.publicKey = std::string(platform::PublisherPublicKey);
    std::istringstream in{std::string(text)};
    std::string line;
    // A second line for a key would leave the reader's choice between two
    // values to whoever appended it.
    std::set<std::string> seen;
    for (int number = 1; std::getline(in, line); ++number) {
        // Everything from the first '#' on is dropped, even inside a value: 'allowed_users = alice
        // # me' keeps only alice.
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const auto equals = line.find('=');
        // A line without '=' becomes a key with an empty value, which then fails as unknown or as
        // a bad value.
        const std::string key = equals == std::string::npos ? line : trimmed(line.substr(0, equals));
        const std::string value = equals == std::string::npos ? "" : trimmed(line.substr(equals + 1));
        const std::string where = name + ":" + std::to_string(number) + ": ";
        // Repetition is checked before the key is known, so a repeated unknown key is reported as
        // given twice.
        if (!seen.insert(key).second) {
            error = where + key + " is given twice";
            return std::nullopt;
        }
        if (key == "install_path") {
            config.installPath = value;
            const bool control = std::any_of(value.begin(), value.end(),
                                             [](unsigned char c) { return c < 0x20 || c == 0x7f; });
            // '/opt//zantaro' normalises to a different path and '/opt/zantaro/' has no filename,
            // so both fail.
            if (control || !config.installPath.is_absolute() ||
                config.installPath.lexically_normal() != config.installPath || !config.installPath.has_filename()) {
                error = where + "install_path must be a plain absolute path";
                return std::nullopt;
            }
        } else if (key == "allowed_users") {
            std::istringstream words(value);
            // An empty value adds no user, leaving the final check to fail.
            for (std::string word; words >> word;) {
                const auto uid = userId(word);
                if (!uid) {
                    error = where + "no user " + word;
                    return std::nullopt;
                }
                config.allowedUsers.push_back(*uid);
            }
        } else if (key == "publisher_key") {
            if (!platform::parsePublicKey(value)) {
                error = where + "publisher_key is not an Ed25519 public key";
                return std::nullopt;
            }
            config.publicKey = value;
        } else if (key == "quit_wait_seconds") {
            int seconds = 0;
            const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            // '60s' fails on its trailing character; a number beyond int range fails in
            // from_chars.
            if (failure != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > 3600) {
                error = where + "quit_wait_seconds must be 1 to 3600";
                return std::nullopt;
            }
            config.quitWaitLimit = std::chrono::seconds(seconds);
        } else {
            error = where + "unknown setting " + key;
            return std::nullopt;
        }
    }
    // Checked after every line so key order does not matter; the publisher key has its built-in
    // default.
    if (config.installPath.empty() || config.allowedUsers.empty()) {
        error = name + ": install_path and allowed_users are required";
        return std::nullopt;
    }
    return config;
}

}  // namespace zantaro::updater
