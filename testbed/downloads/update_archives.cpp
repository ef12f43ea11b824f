/*
 * Builds ZIP archives in memory from lists of entries, and names the good and hostile archives the
 * testbed serves. build writes through libzip to a private temporary file, records each entry's
 * Unix type and mode in its external attributes, and then reads the finished file back as the
 * result. validBundle describes the good bundle. byName composes the hostile archives from that
 * bundle or from scratch, and hands the signed names on to signedByName. Large zero-filled entries
 * come from sparse temporary files, so their bytes are never held in memory.
 */
#include "testbed/downloads/update_archives.h"

#include "testbed/downloads/signed_archives.h"

#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace zantaro::testbed::archives {
namespace {

[[noreturn]] void fail(const std::string& what, zip_t* archive) {
    // libzip's message for the archive's last error is added only when an archive is given. With
    // null, only the failed step is named.
    std::string reason = archive ? zip_strerror(archive) : "";
    throw std::runtime_error("building a test archive: " + what + (reason.empty() ? "" : ": " + reason));
}

// libzip writes archives to files; a private temporary one is read back.
struct TemporaryPath {
    std::string path;
    TemporaryPath() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zantaro-testbed-zip-XXXXXX";
        // mkstemp picks and creates a unique file, but only its name is kept, because build opens
        // it with ZIP_EXCL, which refuses an existing file.
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("building a test archive: no temporary file");
        ::close(fd);
        ::unlink(pattern.c_str());  // libzip wants to create it itself
        path = pattern;
    }
    // Also removes the finished archive once build has read it back. A failed unlink is ignored.
    ~TemporaryPath() { ::unlink(path.c_str()); }
};

uint32_t unixAttributes(const Entry& entry) {
    uint32_t type = entry.kind == Entry::Kind::Directory ? S_IFDIR
                    : entry.kind == Entry::Kind::Symlink ? S_IFLNK
                                                         : S_IFREG;
    // The upper 16 bits of the external attributes hold a Unix st_mode. For a 0755 folder, that is
    // (S_IFDIR | 0755) << 16. The 07777 mask keeps setuid, setgid and sticky bits, so 04775 goes
    // in as written.
    return (type | (entry.mode & 07777)) << 16;
}

// Bytes that deflate cannot shrink, so a payload's size is what travels.
std::string noise(size_t bytes) {
    std::string out(bytes, '\0');
    // A fixed starting state makes the byte sequence the same on every call.
    uint32_t state = 0x9E3779B9u;
    for (char& c : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The low byte of each new 32-bit state becomes the next output byte.
        c = static_cast<char>(state & 0xFF);
    }
    return out;
}

std::string bundlePath(std::string_view rest) {
    return std::string(BundleName) + "/" + std::string(rest);
}

}  // namespace

std::string build(const std::vector<Entry>& entries) {
    TemporaryPath file;
    std::vector<std::unique_ptr<TemporaryPath>> sparseFiles;  // read when the archive closes
    int error = 0;
    zip_t* archive = zip_open(file.path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive) fail("open", nullptr);
    for (const Entry& entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == Entry::Kind::Directory) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // libzip reads the source when the archive closes; the entry outlives that.
            zip_source_t* source = nullptr;
            // A zeroBytes entry ignores content. An empty file is extended with truncate to that
            // size, and libzip reads it from there when the archive closes.
            if (entry.zeroBytes > 0) {
                sparseFiles.push_back(std::make_unique<TemporaryPath>());
                const std::string& path = sparseFiles.back()->path;
                std::ofstream(path).close();
                if (::truncate(path.c_str(), static_cast<off_t>(entry.zeroBytes)) != 0) fail("sparse file", archive);
                // Start 0 and length -1 take the whole file.
                source = zip_source_file(archive, path.c_str(), 0, -1);
            } else {
                source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            }
            if (!source) fail("source", archive);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
            // A failed add leaves the source with the caller, so it is freed here before failing.
            if (index < 0) {
                zip_source_free(source);
                fail("add " + entry.name, archive);
            }
            // Deflate at level 1. The noise payload does not shrink at any level.
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
        }
        // Only a folder can fail here, since the file branch has already failed on a negative
        // index.
        if (index < 0) fail("add " + entry.name, archive);
        // Marks the attributes as Unix ones, holding the type and mode from unixAttributes.
        if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             unixAttributes(entry)) < 0) {
            fail("attributes", archive);
        }
    }
    // Closing writes the archive and reads every source now. On failure, discard frees the handle,
    // and fail gets null because the archive is gone.
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        fail("close", nullptr);
    }
    // The archive is read back whole. The sparse files and the archive file are removed as build
    // returns.
    std::ifstream in(file.path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Entries in order: the top folder and bin/ are listed as folders, while lib/ and share/ are only
// implied by their files' names.
std::vector<Entry> validBundle(size_t payloadBytes) {
    return {
        {bundlePath(""), "", 0755, Entry::Kind::Directory},
        {bundlePath("bin/"), "", 0755, Entry::Kind::Directory},
        {bundlePath("bin/zantaro"), "#!/bin/sh\necho zantaro\n", 04775},
        {bundlePath("lib/libzantaro_core.so"), "not really a library\n", 0666},
        {bundlePath("share/payload.bin"), noise(payloadBytes), 0644},
        {bundlePath("share/README"), "The next version.\n", 0600},
    };
}

std::vector<std::string> names() {
    // The hostile names come first, then signedNames() in its order. route accepts exactly these
    // names.
    std::vector<std::string> all{"valid",          "absolute", "dotdot",   "backslash", "symlink",
                                 "symlink-escape", "oversize", "too-many", "no-bundle", "not-a-zip"};
    for (auto& name : signedNames()) all.push_back(std::move(name));
    return all;
}

std::string byName(std::string_view name, uint64_t sizeCap, uint64_t entryCap) {
    using Kind = Entry::Kind;
    // Each hostile archive holds the good bundle, with a 1 KiB payload, followed by its extra
    // entries, so only the extras differ.
    auto withBundle = [](std::vector<Entry> extra) {
        std::vector<Entry> entries = validBundle(1024);
        for (auto& entry : extra) entries.push_back(std::move(entry));
        return build(entries);
    };
    // Uses the default 64 KiB payload. ArchiveServer serves its own, larger "valid".
    if (name == "valid") return build(validBundle());
    if (name == "absolute") return withBundle({{"/tmp/zantaro-escaped", "owned\n"}});
    if (name == "dotdot") return withBundle({{bundlePath("../../zantaro-escaped"), "owned\n"}});
    // A single name containing backslashes. Only an unpacker that treats them as separators sees
    // it climb out of the bundle.
    if (name == "backslash") return withBundle({{"Zantaro.app\\..\\..\\zantaro-escaped", "owned\n"}});
    if (name == "symlink") return withBundle({{bundlePath("etc"), "/etc", 0777, Kind::Symlink}});
    if (name == "symlink-escape") {
        // The link first, then a file "inside" it: followed, it lands outside.
        return withBundle({{bundlePath("out"), "../..", 0777, Kind::Symlink},
                           {bundlePath("out/zantaro-escaped"), "owned\n"}});
    }
    // sizeCap + 1 zero bytes from a sparse file. With the default cap, that is 268,435,457 bytes,
    // one over the limit.
    if (name == "oversize") return withBundle({{bundlePath("huge.bin"), {}, 0644, Kind::File, sizeCap + 1}});
    if (name == "too-many") {
        std::vector<Entry> entries;
        // i runs from 0 to entryCap inclusive, giving entryCap + 1 files (10001 for the default
        // cap). No folder entry is added.
        for (uint64_t i = 0; i <= entryCap; ++i) entries.push_back({bundlePath("f" + std::to_string(i)), ""});
        return build(entries);
    }
    // A lone file under "Zantaro/" instead of BundleName.
    if (name == "no-bundle") return build({{"Zantaro/bin/zantaro", "#!/bin/sh\n", 0755}});
    // Plain text returned as is, never passed to build.
    if (name == "not-a-zip") return "this is not a zip archive\n";
    // Passes on to the signed archives, and signedByName returns empty for any other name.
    return signedByName(name);
}

}  // namespace zantaro::testbed::archives
