/*
 * Checks a ZIP archive through libzip before anything is unpacked and returns the plan for every
 * entry. plan throws a Refusal at the first problem: too many entries, an unreadable or unsafe
 * name, a link or special file, an unstated or too large size, or a repeated file name.
 * planArchive turns a Refusal into the error text, and planArchiveBytes first opens the archive
 * from memory.
 */
#include "update/archive_plan.h"

#include "update/archive_entry_path.h"

#include <zip.h>

#include <sys/stat.h>

#include <memory>
#include <set>

namespace zantaro::update {

namespace {

struct Refusal {
    std::string message;
};

std::string entryLabel(const char* name) {
    return name ? "\"" + std::string(name) + "\"" : "an entry without a name";
}

std::vector<PlannedEntry> plan(zip_t* archive, const UnzipLimits& limits) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) throw Refusal{"the archive's entries cannot be read"};
    // The entry count is refused before any entry is read.
    if (static_cast<uint64_t>(count) > limits.maxEntries) {
        throw Refusal{"the archive holds " + std::to_string(count) + " entries, more than the " +
                      std::to_string(limits.maxEntries) + " allowed"};
    }
    std::vector<PlannedEntry> entries;
    std::set<std::string> seen;
    uint64_t declared = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The name is taken as raw stored bytes, with no encoding conversion, so safeEntryPath
        // judges exactly what is stored.
        if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            throw Refusal{"entry " + std::to_string(index) + " cannot be read"};
        }
        const std::string label = entryLabel(stat.name);
        auto path = safeEntryPath(stat.name);
        if (!path) throw Refusal{"the entry " + label + " has an unsafe name"};

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
        const std::string_view raw(stat.name);
        // Reading the last character is safe because safeEntryPath has already refused an empty
        // name.
        bool directory = raw.back() == '/';
        uint32_t mode = directory ? 0755 : 0644;
        // On Unix, the high 16 bits hold st_mode. When they are zero, the defaults 0755 or 0644
        // stay.
        if (system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
            const uint32_t unixMode = attributes >> 16;
            const uint32_t type = unixMode & S_IFMT;
            if (type == S_IFLNK) throw Refusal{"the entry " + label + " is a link"};
            // Type bits of zero carry no type and are allowed.
            if (type != 0 && type != S_IFREG && type != S_IFDIR) {
                throw Refusal{"the entry " + label + " is not a plain file or folder"};
            }
            directory = directory || type == S_IFDIR;
            mode = unixMode & 07777;
        } else if (system == ZIP_OPSYS_DOS && (attributes & 0x10)) {
            directory = true;
        }

        if (!directory) {
            if (!(stat.valid & ZIP_STAT_SIZE)) throw Refusal{"the entry " + label + " does not state its size"};
            declared += stat.size;
            // Testing the single size first also catches a size so large that adding it wraps the
            // running sum.
            if (stat.size > limits.maxTotalBytes || declared > limits.maxTotalBytes) {
                throw Refusal{"the archive unpacks to more than " + std::to_string(limits.maxTotalBytes) + " bytes"};
            }
        }
        // Only a repeated file is refused. For "a/" then "a", the file "a" finds the folder's path
        // and is refused, while two "x/" folder entries pass.
        if (!seen.insert(*path).second && !directory) throw Refusal{"the name " + label + " appears twice"};
        entries.push_back({index, *path, directory, cleanMode(mode, directory)});
    }
    return entries;
}

struct ArchiveCloser {
    // Closes the archive without writing anything back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

std::optional<std::vector<PlannedEntry>> planArchive(zip* archive, const UnzipLimits& limits, std::string& error) {
    try {
        // Only a Refusal is caught here, and any other exception passes to the caller.
        return plan(archive, limits);
    } catch (const Refusal& refusal) {
        error = refusal.message;
        return std::nullopt;
    }
}

std::optional<std::vector<PlannedEntry>> planArchiveBytes(std::string_view bytes, const UnzipLimits& limits,
                                                          std::string& error) {
    zip_error_t failure;
    zip_error_init(&failure);
    // The source reads the caller's bytes in place and is the archive's once it opens.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &failure);
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &failure) : nullptr);
    if (!archive) {
        error = std::string("not a readable ZIP archive: ") + zip_error_strerror(&failure);
        // When the open fails, the archive never took the source, so it is freed here.
        if (source) zip_source_free(source);
        zip_error_fini(&failure);
        return std::nullopt;
    }
    zip_error_fini(&failure);
    // The archive is discarded when this returns, once the plan is made.
    return planArchive(archive.get(), limits, error);
}

uint32_t cleanMode(uint32_t requested, bool directory) {
    // Owner keeps full use; others may read (and enter, run) but never write;
    // no setuid, setgid or sticky bit survives.
    const uint32_t kept = requested & 0755;
    // A file asking for 04777 keeps 0755. A folder asking for 0444 becomes 0744, and a file asking
    // for 0 becomes 0600.
    return directory ? (kept | 0700) : (kept | 0600);
}

}  // namespace zantaro::update
