/*
 * Keeps the API request history as a file of one-line records that rotates daily. History owns at
 * most one HistoryFile, opened in the data folder. Each record is escaped, then written under
 * slot_ and under the file's own mu_. A HistoryFile compares each write's local day with the last
 * one, kept in memory and in api.timestamp. On a change it renames the log with its local time
 * appended and opens a fresh one. CleanHistory deletes the rotated logs and the current one, then
 * opens the log anew.
 */
#include "utils/history_file.h"

#include "file_io.h"
#include "log_text.h"
#include "settings.h"
#include "utils/clock.h"
#include "utils/logger.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace zantaro::core {
namespace {

using file_io::errnoText;

constexpr mode_t kFileMode = 0600;
constexpr const char* kTimestampFile = "api.timestamp";

// localtime_r fills the caller's struct instead of storage shared between calls.
std::tm localTime(int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

std::string join(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

bool writeAll(int fd, std::string_view bytes, std::string* error) {
    if (file_io::writeAll(fd, bytes)) return true;
    if (error) *error = errnoText("write");
    return false;
}

}  // namespace

// Compares local year, month and day, so two times a second apart on either side of local midnight
// differ.
bool DateEqual(int64_t aMs, int64_t bMs) {
    const std::tm a = localTime(aMs);
    const std::tm b = localTime(bMs);
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

std::string rfc3339Local(int64_t ms) {
    const std::tm local = localTime(ms);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::string out = text;
    // tm_gmtoff is the offset east of UTC in seconds: 25200 gives +07:00, -12600 gives -03:30, 0
    // gives Z.
    long offset = local.tm_gmtoff;
    if (offset == 0) return out + "Z";
    char zone[32];
    const char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
    return out + zone;
}

// A missing or empty file, or anything but a bare number (a trailing newline included), gives 0,
// which the constructor reads as no remembered day.
int64_t readLastDate(const std::string& folder) {
    int fd = ::open(join(folder, kTimestampFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[64];
    // One byte is left for the terminator.
    ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buffer[n] = '\0';
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(buffer, &end, 10);
    if (errno != 0 || end == buffer || *end != '\0') return 0;
    return value;
}

void writeLastDate(const std::string& folder, int64_t ms) {
    // O_TRUNC replaces the earlier time; a failing open or write is ignored.
    int fd = ::open(join(folder, kTimestampFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    if (fd < 0) return;
    writeAll(fd, std::to_string(ms), nullptr);
    ::close(fd);
}

// Keeps the descriptor History opened. When the remembered day is not today, the log rotates at
// once, so a start on a new day does not append to the old day's file. With nothing remembered,
// today is written.
HistoryFile::HistoryFile(std::string folder, int fd)
    : folder_(std::move(folder)), name_(join(folder_, kHistoryFileName)), fd_(fd) {
    const int64_t now = clock::nowMs();
    const int64_t last = readLastDate(folder_);
    if (last != 0) {
        lastDateMs_ = last;
        if (!DateEqual(last, now)) {
            rotateLocked();
            lastDateMs_ = now;
            writeLastDate(folder_, now);
        }
    } else {
        lastDateMs_ = now;
        writeLastDate(folder_, now);
    }
}

HistoryFile::~HistoryFile() {
    close();
}

// After close, writes return true without writing and rotation does nothing.
void HistoryFile::close() {
    std::lock_guard lock(mu_);
    isClose_ = true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool HistoryFile::Write(std::string_view record, std::string* error) {
    std::lock_guard lock(mu_);
    if (isClose_) return true;
    const int64_t now = clock::nowMs();
    // The day is checked on every write, so the first record of a new day lands in the fresh file.
    if (!DateEqual(now, lastDateMs_)) {
        lastDateMs_ = now;
        rotateLocked();
        writeLastDate(folder_, now);
    }
    // One record and its line end in one write, so a line is never torn.
    std::string line(record);
    line.push_back('\n');
    return writeAll(fd_, line, error);
}

void HistoryFile::rotateLocked() {
    if (isClose_) return;
    // A log that cannot start anew goes on in the current file, and says why.
    struct stat info {};
    // stat only tests that the log exists; with none there is nothing to keep, and a new file is
    // simply created.
    if (::stat(name_.c_str(), &info) == 0) {
        const std::string moved = name_ + "." + rfc3339Local(clock::nowMs());
        if (::rename(name_.c_str(), moved.c_str()) != 0) {
            log::out("rotate log: " + errnoText("rename " + name_) + "\n");
            return;
        }
    }
    int fresh = ::open(name_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, kFileMode);
    if (fresh < 0) {
        log::out("rotate log: " + errnoText("open " + name_) + "\n");
        return;
    }
    // The old descriptor closes only once the new one is open, so a failed rotation keeps writing
    // to the old file.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fresh;
}

History& History::instance() {
    static auto* history = new History;
    return *history;
}

// Only a call that finds no writer opens one; it retries on later calls while the folder is unset
// or the open fails.
void History::initHistoryWirter() {
    std::lock_guard lock(slot_);
    if (writer_) return;
    const std::string folder = dataFolder();
    if (folder.empty()) return;  // no history before a data file says where
    int fd = ::open(join(folder, kHistoryFileName).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) return;  // no history until a later opening succeeds
    writer_ = std::make_unique<HistoryFile>(folder, fd);
}

void History::writeLogHistory(std::string_view record) {
    // Escaping happens before slot_ is taken, so the lock covers only the write.
    const std::string line = platform::escapedJsonForLog(record);
    std::lock_guard lock(slot_);
    if (!writer_) return;
    std::string error;
    // The failure is reported on the log and the record is dropped.
    if (!writer_->Write(line, &error)) log::out("write log: " + error + "\n");
}

void History::writeRecord(const nlohmann::ordered_json& record) {
    // Bytes that are not UTF-8 (a request target may hold any) become U+FFFD.
    writeLogHistory(record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void History::CleanHistory() {
    const std::string folder = dataFolder();
    if (folder.empty()) return;
    {
        std::lock_guard lock(slot_);
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return;
        const std::string current = kHistoryFileName;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // rfind(current, 0) is a prefix test: only names starting with the log's name, other
            // than the log itself, are removed.
            if (name.rfind(current, 0) != 0 || name == current) continue;
            struct stat info {};
            const std::string path = join(folder, name);
            // lstat with S_ISREG removes regular files only, leaving links and folders with such
            // names.
            if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
        }
        ::closedir(dir);
        // Dropping the writer closes its descriptor before the file is unlinked. The new writer is
        // made after slot_ is released, because initHistoryWirter takes slot_ itself and the mutex
        // is not recursive.
        writer_.reset();
        ::unlink(join(folder, current).c_str());
    }
    initHistoryWirter();
}

void History::resetForTesting() {
    std::lock_guard lock(slot_);
    writer_.reset();
}

}  // namespace zantaro::core
