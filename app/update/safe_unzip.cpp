/*
 * Unpacks a ZIP with libzip into a newly made folder. unzipArchive makes the target; unpack opens
 * the archive with consistency checks, asks planArchive which entries it accepts, and creates
 * folders and files in plan order. Every failure below is thrown as Failure and caught in
 * unzipArchive, which removes the whole target. One running byte count is shared by all
 * extractFile calls, so the size cap applies to the archive's total output. firstAppBundle then
 * picks the bundle folder out of the result.
 */
#include "update/safe_unzip.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace zantaro::update {
namespace fs = std::filesystem;

namespace {

// zip_discard closes the archive without writing anything back to it.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Closes the descriptor on every way out, a thrown Failure included.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

struct Failure {
    std::string message;
};

// Makes every missing folder of `relative` under `root`, refusing anything
// in the way that is not a real folder (a link above all).
void makeFolders(const fs::path& root, const fs::path& relative) {
    // Components are made one at a time. EEXIST is accepted only when lstat shows a real folder,
    // so a file or link already at that name stops the unpack. Folders start at 0755 and take
    // their planned mode at the end.
    fs::path current = root;
    for (const auto& component : relative) {
        current /= component;
        if (::mkdir(current.c_str(), 0755) == 0) continue;
        struct stat info;
        if (errno != EEXIST || ::lstat(current.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            throw Failure{"the folder \"" + relative.string() + "\" cannot be made"};
        }
    }
}

void extractFile(zip_t* archive, const PlannedEntry& entry, const fs::path& root, uint64_t& written,
                 const UnzipLimits& limits) {
    const fs::path relative(entry.path);
    if (relative.has_parent_path()) makeFolders(root, relative.parent_path());
    ZipFile source(zip_fopen_index(archive, entry.index, 0));
    if (!source) throw Failure{"the entry \"" + entry.path + "\" cannot be opened: " + zip_strerror(archive)};

    FileDescriptor out;
    // O_EXCL and O_NOFOLLOW refuse any existing name or link, so a duplicate entry or a planted
    // link cannot redirect the write; 0600 holds until fchmod applies the planned mode.
    out.fd = ::open((root / relative).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out.fd < 0) throw Failure{"\"" + entry.path + "\" cannot be written: " + std::strerror(errno)};

    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(source.get(), buffer, sizeof buffer);
        if (got < 0) {
            throw Failure{"the entry \"" + entry.path + "\" is damaged: " + zip_file_strerror(source.get())};
        }
        if (got == 0) break;
        // The sizes an archive states may lie; the bytes that come out count.
        written += static_cast<uint64_t>(got);
        // The total is checked after adding and before writing, so the chunk that crosses the cap
        // is never written.
        if (written > limits.maxTotalBytes) {
            throw Failure{"the archive unpacks to more than " + std::to_string(limits.maxTotalBytes) + " bytes"};
        }
        // A write may be partial or interrupted; the loop resumes at the offset it reached and
        // retries on EINTR until the whole chunk is out.
        for (zip_int64_t done = 0; done < got;) {
            const ssize_t n = ::write(out.fd, buffer + done, static_cast<size_t>(got - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Failure{"\"" + entry.path + "\" cannot be written: " + std::strerror(errno)};
            }
            done += n;
        }
    }
    // fchmod acts on the open descriptor, so the mode lands on the file just written and not on
    // whatever the name points to now.
    if (::fchmod(out.fd, entry.mode) != 0) throw Failure{"\"" + entry.path + "\" cannot take its mode"};
}

void unpack(const fs::path& archivePath, const fs::path& target, const UnzipLimits& limits) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open. On failure only an error
    // code comes back, and a temporary zip_error_t turns it into text.
    ZipArchive archive(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        std::string reason = zip_error_strerror(&details);
        zip_error_fini(&details);
        throw Failure{"the download is not a readable ZIP archive: " + reason};
    }
    std::string refusal;
    // planArchive decides what may be unpacked; the loops below act only on the entries it
    // returns.
    const auto entries = planArchive(archive.get(), limits, refusal);
    if (!entries) throw Failure{refusal};

    uint64_t written = 0;
    for (const PlannedEntry& entry : *entries) {
        if (entry.directory) {
            makeFolders(target, entry.path);
        } else {
            extractFile(archive.get(), entry, target, written, limits);
        }
    }
    // Folder modes last, so a folder without write permission is still filled.
    for (const PlannedEntry& entry : *entries) {
        if (entry.directory && ::chmod((target / entry.path).c_str(), entry.mode) != 0) {
            throw Failure{"the folder \"" + entry.path + "\" cannot take its mode"};
        }
    }
}

}  // namespace

std::string unzipArchive(const fs::path& archive, const fs::path& target, const UnzipLimits& limits) {
    // mkdir fails when target already exists, so an unpack never mixes into an older folder; 0700
    // keeps the folder private while it is filled.
    if (::mkdir(target.c_str(), 0700) != 0) {
        return "the unpack folder \"" + target.string() + "\" cannot be made: " + std::strerror(errno);
    }
    try {
        unpack(archive, target, limits);
        return {};
    } catch (const Failure& failure) {
        // Removal errors are ignored so the returned message stays the original failure.
        std::error_code ignored;
        fs::remove_all(target, ignored);
        return failure.message;
    } catch (const std::exception& error) {
        std::error_code ignored;
        fs::remove_all(target, ignored);
        return error.what();
    }
}

fs::path firstAppBundle(const fs::path& folder) {
    std::vector<fs::path> bundles;
    std::error_code error;
    // The error_code overloads do not throw: an unreadable folder ends the loop at once, and an
    // entry whose type cannot be read is left out.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".app" && entry.is_directory(error) && !entry.is_symlink(error)) {
            bundles.push_back(entry.path());
        }
    }
    if (bundles.empty()) return {};
    // Paths compare lexicographically, so A.app is chosen over B.app whatever order the folder
    // lists them in.
    return *std::min_element(bundles.begin(), bundles.end());
}

}  // namespace zantaro::update
