/*
 * Builds a replacement for an installed folder and swaps it in, in three calls made in order:
 * makeStagingFolder creates a private sibling, copyListedFiles fills it, and swapFolders exchanges
 * it with the installed folder. Files are opened relative to folder descriptors, with links
 * refused, and only the manifest's files plus its signed bytes and signature are written. Errors
 * come back as text; CopyOutcome also tells a source that broke its manifest from a failed write.
 * After a successful swap the staging path normally holds the old folder.
 */
#include "folder_swap.h"

#include "file_io.h"
#include "listed_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

namespace fs = std::filesystem;

// Listed modes are masked with this, so setuid, setgid, sticky and group or other write bits are
// dropped: a listed 04777 becomes 0755.
constexpr mode_t SafeModeBits = 0755;
// O_CREAT with O_EXCL fails on any existing name, links included, so a path listed twice makes the
// copy fail instead of writing one file twice.
constexpr int NewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

std::string failed(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Makes (or opens) each folder of `relative` under `root`, one step at a
// time, never through a link.
OwnedFd folderFor(int root, const fs::path& relative, std::string& error) {
    // The walk starts from a duplicate so the caller's root descriptor stays open; an empty
    // `relative` returns that duplicate, which is how top-level files land in the staging root.
    OwnedFd current(::dup(root));
    for (const auto& part : relative) {
        // EEXIST is accepted so a folder shared by several entries is made once; the O_NOFOLLOW
        // open then refuses a name that is a link.
        if (::mkdirat(current.get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = failed("cannot create " + relative.string(), errno);
            return {};
        }
        OwnedFd next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            error = failed("cannot open " + relative.string(), errno);
            return {};
        }
        current = std::move(next);
    }
    return current;
}

Expected<void, std::string> writeWhole(int folder, std::string_view name, std::string_view bytes) {
    // The fchmod after creation undoes any narrowing of 0644 by the umask, and fsync runs before
    // success is reported.
    const OwnedFd out(::openat(folder, std::string(name).c_str(), NewFileFlags, 0644));
    if (!out || !file_io::writeAll(out.get(), bytes) || ::fchmod(out.get(), 0644) != 0 || ::fsync(out.get()) != 0)
        return Unexpected{failed("cannot write " + std::string(name), errno)};
    return {};
}

// Folders are made 0700 while they fill (inside a staging folder only this
// process can enter) and opened up once the copy is whole.
Expected<void, std::string> openUpFolders(int root, const Manifest& manifest) {
    // The set removes duplicates: "a/b/c.txt" adds "a/b" and "a", and a second file in "a/b" adds
    // nothing. The staging root itself is handled by the caller.
    std::set<std::string> folders;
    for (const auto& entry : manifest.files)
        for (auto parent = fs::path(entry.path).parent_path(); !parent.empty(); parent = parent.parent_path())
            folders.insert(parent.string());
    for (const auto& folder : folders)
        if (::fchmodat(root, folder.c_str(), SafeModeBits, 0) != 0)
            return Unexpected{failed("cannot set the mode of " + folder, errno)};
    return {};
}

}  // namespace

fs::path makeStagingFolder(const fs::path& installed, std::string& error) {
    // The dot-prefixed sibling shares the installed folder's parent, so the later rename stays on
    // one file system; for /opt/app the pattern is /opt/.app.staging-XXXXXX, and mkdtemp creates
    // it 0700.
    std::string pattern = (installed.parent_path() / ("." + installed.filename().string() + ".staging-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        error = failed("cannot create a staging folder beside " + installed.string(), errno);
        return {};
    }
    // An empty path means failure, with `error` filled.
    return pattern;
}

CopyOutcome copyListedFiles(const fs::path& source, const SignedManifest& signed_, const fs::path& staging) {
    std::string error;
    const OwnedFd from = openFolder(source.string(), error);
    // Only a source that cannot be opened counts as refused; a staging folder that cannot be
    // opened is a write failure.
    if (!from) return {Unexpected{error}, true};
    const OwnedFd to = openFolder(staging.string(), error);
    if (!to) return {Unexpected{error}, false};

    for (const auto& entry : signed_.manifest.files) {
        const fs::path relative(entry.path);
        // Folders are walked again for each entry from the staging root; ones already made are
        // simply opened.
        const OwnedFd folder = folderFor(to.get(), relative.parent_path(), error);
        if (!folder) return {Unexpected{error}, false};
        const std::string name = relative.filename().string();
        // Files start at 0600 and take their listed mode only once fully written.
        const OwnedFd out(::openat(folder.get(), name.c_str(), NewFileFlags, 0600));
        if (!out) return {Unexpected{failed("cannot write " + entry.path, errno)}, false};
        bool writeFailed = false;
        // The callback returns false to stop the read when a write fails; writeFailed then tells
        // the two failures apart, so sourceRefused is true only when the write side did not fail.
        const Expected<void, std::string> read = readListedFile(from.get(), entry, [&](std::string_view bytes) {
            writeFailed = !file_io::writeAll(out.get(), bytes);
            return !writeFailed;
        });
        if (!read) return {read, !writeFailed};
        // Ownership becomes the effective user and group, then the masked listed mode is applied
        // and the file flushed.
        if (::fchown(out.get(), ::geteuid(), ::getegid()) != 0 ||
            ::fchmod(out.get(), entry.mode & SafeModeBits) != 0 || ::fsync(out.get()) != 0)
            return {Unexpected{failed("cannot finish " + entry.path, errno)}, false};
    }
    // The bytes that were verified, not whatever the source holds by now.
    for (const auto& [name, bytes] : {std::pair{ManifestFileName, std::string_view(signed_.bytes)},
                                      std::pair{SignatureFileName, std::string_view(signed_.signature)}})
        if (auto written = writeWhole(to.get(), name, bytes); !written) return {written, false};
    // Folders open up only after every file and the manifest are in place.
    if (auto opened = openUpFolders(to.get(), signed_.manifest); !opened) return {opened, false};
    // The staging root becomes 0755 last; this error text carries no errno.
    if (::fchown(to.get(), ::geteuid(), ::getegid()) != 0 || ::fchmod(to.get(), SafeModeBits) != 0)
        return {Unexpected{"cannot set the owner of " + staging.string()}, false};
    // Success, with sourceRefused false.
    return {{}, false};
}

int systemRename(const fs::path& from, const fs::path& to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

Expected<void, std::string> swapFolders(const fs::path& staging, const fs::path& installed, const RenameCall& rename) {
    // RENAME_EXCHANGE swaps the two names in one step, so both must exist.
    const int exchanged = rename(staging, installed, RENAME_EXCHANGE);
    if (exchanged == 0) return {};
    // Only "not supported" answers lead to the fallback; any other error, such as EACCES, returns
    // with the installed folder untouched.
    if (exchanged != EINVAL && exchanged != ENOSYS && exchanged != ENOTSUP)
        return Unexpected{failed("cannot exchange " + installed.string(), exchanged)};

    // No exchange on this file system: the old folder steps aside first.
    const fs::path aside = staging.string() + ".old";
    // The aside name is the staging name plus ".old", e.g. /opt/.app.staging-ab12cd.old;
    // RENAME_NOREPLACE never overwrites an existing folder.
    if (const int error = rename(installed, aside, RENAME_NOREPLACE))
        return Unexpected{failed("cannot move " + installed.string() + " aside", error)};
    // When the new folder cannot take the installed name, the old one is moved back; if that also
    // fails, the error says where it was left.
    if (const int error = rename(staging, installed, RENAME_NOREPLACE)) {
        const int restored = rename(aside, installed, RENAME_NOREPLACE);
        return Unexpected{failed("cannot move the new folder to " + installed.string(), error) +
                          (restored == 0 ? "" : "; the old folder stays at " + aside.string())};
    }
    // The old folder moves to the now-empty staging name, matching the exchange's result; if that
    // fails it is deleted instead and success is still returned, so the staging path may not hold
    // the old folder.
    if (rename(aside, staging, RENAME_NOREPLACE) != 0) {
        // The install is done; only the old folder's clean-up is left.
        std::error_code ignored;
        // Errors from the removal are ignored; the swap is already done.
        fs::remove_all(aside, ignored);
    }
    return {};
}

}  // namespace zantaro::platform
