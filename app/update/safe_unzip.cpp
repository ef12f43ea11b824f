#include "safe_unzip.h"

#include "archive_entry_path.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace zantaro::update {
namespace fs = std::filesystem;

namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

struct Planned {
    zip_uint64_t index = 0;
    std::string path;  // relative, cleaned
    bool directory = false;
    uint32_t mode = 0;
};

struct Failure {
    std::string message;
};

std::string entryLabel(const char* name) {
    return name ? "\"" + std::string(name) + "\"" : "an entry without a name";
}

// Reads what each entry is and where it goes, before anything is written.
std::vector<Planned> plan(zip_t* archive, const UnzipLimits& limits) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) throw Failure{"the archive's entries cannot be read"};
    if (static_cast<uint64_t>(count) > limits.maxEntries) {
        throw Failure{"the archive holds " + std::to_string(count) + " entries, more than the " +
                      std::to_string(limits.maxEntries) + " allowed"};
    }
    std::vector<Planned> entries;
    std::set<std::string> seen;
    uint64_t declared = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            throw Failure{"entry " + std::to_string(index) + " cannot be read"};
        }
        const std::string label = entryLabel(stat.name);
        auto path = safeEntryPath(stat.name);
        if (!path) throw Failure{"the entry " + label + " has an unsafe name"};

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
        const std::string_view raw(stat.name);
        bool directory = raw.back() == '/';
        uint32_t mode = directory ? 0755 : 0644;
        if (system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
            const uint32_t unixMode = attributes >> 16;
            const uint32_t type = unixMode & S_IFMT;
            if (type == S_IFLNK) throw Failure{"the entry " + label + " is a link"};
            if (type != 0 && type != S_IFREG && type != S_IFDIR) {
                throw Failure{"the entry " + label + " is not a plain file or folder"};
            }
            directory = directory || type == S_IFDIR;
            mode = unixMode & 07777;
        } else if (system == ZIP_OPSYS_DOS && (attributes & 0x10)) {
            directory = true;
        }

        if (!directory) {
            if (!(stat.valid & ZIP_STAT_SIZE)) throw Failure{"the entry " + label + " does not state its size"};
            declared += stat.size;
            if (stat.size > limits.maxTotalBytes || declared > limits.maxTotalBytes) {
                throw Failure{"the archive unpacks to more than " + std::to_string(limits.maxTotalBytes) + " bytes"};
            }
        }
        if (!seen.insert(*path).second && !directory) throw Failure{"the name " + label + " appears twice"};
        entries.push_back({index, *path, directory, cleanMode(mode, directory)});
    }
    return entries;
}

// Makes every missing folder of `relative` under `root`, refusing anything
// in the way that is not a real folder (a link above all).
void makeFolders(const fs::path& root, const fs::path& relative) {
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

void extractFile(zip_t* archive, const Planned& entry, const fs::path& root, uint64_t& written,
                 const UnzipLimits& limits) {
    const fs::path relative(entry.path);
    if (relative.has_parent_path()) makeFolders(root, relative.parent_path());
    ZipFile source(zip_fopen_index(archive, entry.index, 0));
    if (!source) throw Failure{"the entry \"" + entry.path + "\" cannot be opened: " + zip_strerror(archive)};

    FileDescriptor out;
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
        if (written > limits.maxTotalBytes) {
            throw Failure{"the archive unpacks to more than " + std::to_string(limits.maxTotalBytes) + " bytes"};
        }
        for (zip_int64_t done = 0; done < got;) {
            const ssize_t n = ::write(out.fd, buffer + done, static_cast<size_t>(got - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Failure{"\"" + entry.path + "\" cannot be written: " + std::strerror(errno)};
            }
            done += n;
        }
    }
    if (::fchmod(out.fd, entry.mode) != 0) throw Failure{"\"" + entry.path + "\" cannot take its mode"};
}

void unpack(const fs::path& archivePath, const fs::path& target, const UnzipLimits& limits) {
    int error = 0;
    ZipArchive archive(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        std::string reason = zip_error_strerror(&details);
        zip_error_fini(&details);
        throw Failure{"the download is not a readable ZIP archive: " + reason};
    }
    const std::vector<Planned> entries = plan(archive.get(), limits);

    uint64_t written = 0;
    for (const Planned& entry : entries) {
        if (entry.directory) {
            makeFolders(target, entry.path);
        } else {
            extractFile(archive.get(), entry, target, written, limits);
        }
    }
    // Folder modes last, so a folder without write permission is still filled.
    for (const Planned& entry : entries) {
        if (entry.directory && ::chmod((target / entry.path).c_str(), entry.mode) != 0) {
            throw Failure{"the folder \"" + entry.path + "\" cannot take its mode"};
        }
    }
}

}  // namespace

uint32_t cleanMode(uint32_t requested, bool directory) {
    // Owner keeps full use; others may read (and enter, run) but never write;
    // no setuid, setgid or sticky bit survives.
    const uint32_t kept = requested & 0755;
    return directory ? (kept | 0700) : (kept | 0600);
}

std::string unzipArchive(const fs::path& archive, const fs::path& target, const UnzipLimits& limits) {
    if (::mkdir(target.c_str(), 0700) != 0) {
        return "the unpack folder \"" + target.string() + "\" cannot be made: " + std::strerror(errno);
    }
    try {
        unpack(archive, target, limits);
        return {};
    } catch (const Failure& failure) {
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
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".app" && entry.is_directory(error) && !entry.is_symlink(error)) {
            bundles.push_back(entry.path());
        }
    }
    if (bundles.empty()) return {};
    return *std::min_element(bundles.begin(), bundles.end());
}

}  // namespace zantaro::update
