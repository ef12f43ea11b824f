#include "folder_swap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

namespace fs = std::filesystem;

constexpr mode_t SafeModeBits = 0755;

std::string failed(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Copies one regular file from an open directory to another, both by fd.
Outcome copyFile(int sourceDir, int targetDir, const char* name, const std::string& shown) {
    const int in = ::openat(sourceDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return Outcome::failure(failed("cannot read " + shown, errno));
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return Outcome::failure("not a regular file: " + shown);
    }
    const mode_t mode = info.st_mode & SafeModeBits;
    const int out = ::openat(targetDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return Outcome::failure(failed("cannot write " + shown, error));
    }
    char buffer[64 * 1024];
    bool ok = true;
    for (ssize_t count; ok && (count = ::read(in, buffer, sizeof buffer)) != 0;) {
        if (count < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < count;) {
            const ssize_t written = ::write(out, buffer + done, static_cast<size_t>(count - done));
            ok = written > 0;
            done += written;
        }
    }
    ok = ok && ::fchown(out, ::geteuid(), ::getegid()) == 0 && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
    ::close(in);
    ::close(out);
    return ok ? Outcome::success() : Outcome::failure("cannot copy " + shown);
}

Outcome copyDirectory(int sourceDir, int targetDir, const std::string& shown) {
    DIR* listing = ::fdopendir(::dup(sourceDir));
    if (!listing) return Outcome::failure(failed("cannot list " + shown, errno));
    Outcome outcome = Outcome::success();
    while (dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = shown.empty() ? name : shown + "/" + name;
        struct stat info {};
        if (::fstatat(sourceDir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            outcome = Outcome::failure(failed("cannot read " + path, errno));
            break;
        }
        if (S_ISREG(info.st_mode)) {
            outcome = copyFile(sourceDir, targetDir, name.c_str(), path);
        } else if (S_ISDIR(info.st_mode)) {
            if (::mkdirat(targetDir, name.c_str(), 0700) != 0) {
                outcome = Outcome::failure(failed("cannot create " + path, errno));
                break;
            }
            const int from = ::openat(sourceDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int to = ::openat(targetDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            outcome = from >= 0 && to >= 0 ? copyDirectory(from, to, path)
                                           : Outcome::failure("cannot open " + path);
            if (outcome && ::fchmod(to, SafeModeBits) != 0) outcome = Outcome::failure("cannot set mode of " + path);
            if (from >= 0) ::close(from);
            if (to >= 0) ::close(to);
        } else {
            outcome = Outcome::failure((S_ISLNK(info.st_mode) ? "link refused: " : "special file refused: ") + path);
        }
        if (!outcome) break;
    }
    ::closedir(listing);
    return outcome;
}

}  // namespace

fs::path makeStagingFolder(const fs::path& installed, std::string& error) {
    std::string pattern = (installed.parent_path() / ("." + installed.filename().string() + ".staging-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        error = failed("cannot create a staging folder beside " + installed.string(), errno);
        return {};
    }
    return pattern;
}

Outcome copyFolderForInstall(const fs::path& source, const fs::path& staging) {
    const int from = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0) return Outcome::failure(failed("cannot open " + source.string(), errno));
    const int to = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    Outcome outcome = to >= 0 ? copyDirectory(from, to, "") : Outcome::failure("cannot open " + staging.string());
    if (outcome && (::fchown(to, ::geteuid(), ::getegid()) != 0 || ::fchmod(to, SafeModeBits) != 0))
        outcome = Outcome::failure("cannot set the owner of " + staging.string());
    ::close(from);
    if (to >= 0) ::close(to);
    return outcome;
}

int systemRename(const fs::path& from, const fs::path& to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

Outcome swapFolders(const fs::path& staging, const fs::path& installed, const RenameCall& rename) {
    const int exchanged = rename(staging, installed, RENAME_EXCHANGE);
    if (exchanged == 0) return Outcome::success();
    if (exchanged != EINVAL && exchanged != ENOSYS && exchanged != ENOTSUP)
        return Outcome::failure(failed("cannot exchange " + installed.string(), exchanged));

    // No exchange on this file system: the old folder steps aside first.
    const fs::path aside = staging.string() + ".old";
    if (const int error = rename(installed, aside, RENAME_NOREPLACE))
        return Outcome::failure(failed("cannot move " + installed.string() + " aside", error));
    if (const int error = rename(staging, installed, RENAME_NOREPLACE)) {
        const int restored = rename(aside, installed, RENAME_NOREPLACE);
        return Outcome::failure(failed("cannot move the new folder to " + installed.string(), error) +
                                (restored == 0 ? "" : "; the old folder stays at " + aside.string()));
    }
    if (rename(aside, staging, RENAME_NOREPLACE) != 0) {
        // The install is done; only the old folder's clean-up is left.
        std::error_code ignored;
        fs::remove_all(aside, ignored);
    }
    return Outcome::success();
}

}  // namespace zantaro::platform
