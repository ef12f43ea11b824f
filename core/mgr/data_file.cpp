#include "mgr/data_file.h"

#include "file_io.h"
#include "mgr/registry.h"
#include "runtime.h"
#include "settings.h"
#include "timeouts.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>

namespace zantaro::core {
namespace {

constexpr mode_t kFileMode = 0600;

using file_io::errnoText;

// A file's mode as `ls` shows it, quoted: "drwxr-xr-x".
std::string modeText(mode_t mode) {
    std::string text = "\"";
    if (S_ISDIR(mode))
        text += 'd';
    else if (S_ISLNK(mode))
        text += 'L';
    else if (S_ISFIFO(mode))
        text += 'p';
    else if (S_ISSOCK(mode))
        text += 'S';
    else if (S_ISCHR(mode))
        text += "Dc";
    else if (S_ISBLK(mode))
        text += 'D';
    else
        text += '-';
    const char* letters = "rwxrwxrwx";
    for (int bit = 8; bit >= 0; --bit) text += (mode & (1u << bit)) ? letters[8 - bit] : '-';
    return text + "\"";
}

// Writes all bytes and flushes them to disk; empty on success.
std::string writeWhole(int fd, std::string_view bytes) {
    if (!file_io::writeAll(fd, bytes)) return errnoText("write");
    if (::fsync(fd) != 0) return errnoText("fsync");
    return {};
}

std::string copyFileContents(const std::string& source, const std::string& destination) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errnoText("open " + source);
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    if (out < 0) {
        std::string error = errnoText("open " + destination);
        ::close(in);
        return error;
    }
    std::string error;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errnoText("read " + source);
            break;
        }
        if (n == 0) break;
        // One flush at the end, not one per piece.
        if (!file_io::writeAll(out, {buffer, static_cast<size_t>(n)})) {
            error = errnoText("write " + destination);
            break;
        }
    }
    if (error.empty() && ::fsync(out) != 0) error = errnoText("fsync " + destination);
    if (::close(out) != 0 && error.empty()) error = errnoText("close " + destination);
    ::close(in);
    return error;
}

void syncFolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The writer's state: one serial worker, the data-file lock and the shutdown
// flag. A request that finds a write queued and not begun yet joins it: that
// write saves the records as they are when it runs, so a burst of changes (a
// list forward of thousands of ports) costs a few writes, not one per change.
//
// A write asked for soon waits on a timer first, and every request until it
// is due joins it; `soonRound` tells the timer's turn apart from a later
// one once the write was made early (waitForWrites, SafeExit).
struct Writer {
    boost::asio::thread_pool worker{1};
    std::mutex lock;
    bool shutdown = false;
    std::atomic<bool> queued{false};
    std::atomic<uint64_t> written{0};

    std::mutex soonLock;
    // On the core's loop, which waits on timers already: one on the pool
    // would give it a reactor of its own, three descriptors for good.
    boost::asio::steady_timer soonTimer{Runtime::instance().executor()};
    bool soonWaiting = false;
    uint64_t soonRound = 0;
};

Writer& writer() {
    static auto* state = new Writer;
    return *state;
}

}  // namespace

std::string CopyFile(const std::string& source, const std::string& destination) {
    struct stat sourceInfo {};
    if (::stat(source.c_str(), &sourceInfo) != 0) return errnoText("stat " + source);
    if (!S_ISREG(sourceInfo.st_mode)) {
        return "CopyFile: non-regular source file " + source + " (" + modeText(sourceInfo.st_mode) + ")";
    }
    struct stat destinationInfo {};
    if (::stat(destination.c_str(), &destinationInfo) != 0) {
        if (errno != ENOENT) return errnoText("stat " + destination);
    } else {
        if (!S_ISREG(destinationInfo.st_mode)) {
            return "CopyFile: non-regular destination file " + destination + " (" + modeText(destinationInfo.st_mode) +
                   ")";
        }
        if (sourceInfo.st_dev == destinationInfo.st_dev && sourceInfo.st_ino == destinationInfo.st_ino) return {};
    }
    if (::link(source.c_str(), destination.c_str()) == 0) return {};
    return copyFileContents(source, destination);
}

std::string saveDataFile(const std::string& path, const std::vector<ProxyConfig>& records, std::string_view key) {
    const std::string temporary = path + ".tmp";
    const std::string backup = path + ".back";

    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 4) {
        // The previous good content becomes the backup: a fresh hard link made
        // under a temporary name and renamed over the old backup, so a good
        // backup exists at every moment.
        const std::string staged = backup + ".tmp";
        ::unlink(staged.c_str());
        if (CopyFile(path, staged).empty()) {
            struct stat backupInfo {};
            if (::stat(backup.c_str(), &backupInfo) != 0 || S_ISREG(backupInfo.st_mode)) {
                ::rename(staged.c_str(), backup.c_str());
            }
            ::unlink(staged.c_str());
        }
    }

    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    if (fd < 0) return errnoText("open " + temporary);
    ::fchmod(fd, kFileMode);
    std::string error = writeWhole(fd, scramble(encodeProxyConfigs(records), key));
    if (::close(fd) != 0 && error.empty()) error = errnoText("close " + temporary);
    if (!error.empty()) return error;  // the data file stays as it was

    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        return "CopyFile: non-regular destination file " + path + " (" + modeText(target.st_mode) + ")";
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) return errnoText("rename " + temporary);
    syncFolderOf(path);
    return {};
}

DataFileContent readDataFile(const std::string& path, std::string_view key) {
    DataFileContent content;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return content;
        content.state = DataFileContent::State::Unreadable;
        content.error = errnoText("open " + path);
        return content;
    }
    std::string bytes;
    if (!file_io::readAll(fd, bytes)) {
        content.state = DataFileContent::State::Unreadable;
        content.error = errnoText("read " + path);
        ::close(fd);
        return content;
    }
    ::close(fd);
    auto decoded = decodeProxyConfigList(scramble(bytes, key));
    if (!decoded) {
        content.state = DataFileContent::State::Unreadable;
        content.error = path + " is not a list of records";
        return content;
    }
    content.state = DataFileContent::State::Read;
    content.decoded = std::move(*decoded);
    return content;
}

std::optional<std::vector<ProxyConfig>> loadDataFile(const std::string& path, std::string_view key) {
    auto content = readDataFile(path, key);
    if (content.state != DataFileContent::State::Read) return std::nullopt;
    return std::move(content.decoded.records);
}

DataFile& DataFile::instance() {
    static auto* file = new DataFile;
    return *file;
}

void DataFile::followRegistry() {
    static std::once_flag once;
    std::call_once(once, [this] {
        Registry::instance().setOnRecordsChanged([this] { WriteDataFile(); });
        Registry::instance().setOnOnlineChanged([this] { WriteDataFileSoon(); });
    });
}

void DataFile::WriteDataFileSoon() {
    auto& state = writer();
    std::lock_guard lock(state.soonLock);
    if (state.soonWaiting) return;
    state.soonWaiting = true;
    state.soonTimer.expires_after(Timeouts::current().onlineSaveMerge);
    state.soonTimer.async_wait([this, round = ++state.soonRound](boost::system::error_code) {
        {
            auto& due = writer();
            std::lock_guard lock(due.soonLock);
            if (!due.soonWaiting || due.soonRound != round) return;  // made early
            due.soonWaiting = false;
        }
        WriteDataFile();
    });
}

bool DataFile::hurrySoonWrite() {
    {
        auto& state = writer();
        std::lock_guard lock(state.soonLock);
        if (!state.soonWaiting) return false;
        state.soonWaiting = false;
        state.soonTimer.cancel();
    }
    WriteDataFile();
    return true;
}

void DataFile::WriteDataFile() {
    if (writer().queued.exchange(true)) return;
    boost::asio::post(writer().worker, [this] {
        // From here on a change needs a write of its own: this one may have
        // read the records before it.
        writer().queued = false;
        WriteDataFileSync();
    });
}

void DataFile::WriteDataFileSync() {
    auto& state = writer();
    std::lock_guard lock(state.lock);
    if (state.shutdown) return;
    auto& settings = Settings::instance();
    const std::string path = settings.dataFilePath.get();
    if (path.empty()) return;
    saveDataFile(path, Registry::instance().recordsToSave(), settings.dataFileKey.get());
    ++state.written;
}

uint64_t DataFile::writesForTesting() const {
    return writer().written;
}

void DataFile::SafeExit() {
    if (hurrySoonWrite()) waitForWrites();
    auto& state = writer();
    std::lock_guard lock(state.lock);
    state.shutdown = true;
}

void DataFile::waitForWrites() {
    hurrySoonWrite();
    std::promise<void> done;
    boost::asio::post(writer().worker, [&done] { done.set_value(); });
    done.get_future().wait();
}

void DataFile::resetForTesting() {
    waitForWrites();
    std::lock_guard lock(writer().lock);
    writer().shutdown = false;
}

}  // namespace zantaro::core
