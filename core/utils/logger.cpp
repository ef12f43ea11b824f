/*
 * Formats and writes the core's log lines: each goes to standard error or output with the local
 * time in front, flushed at once, then to a test sink if one is set. Line bodies are escaped and
 * may carry a connection tag; out and err messages pass through as given. The sink and its mutex
 * live on the heap for the whole process, and every sink call happens under that mutex.
 */
#include "logger.h"

#include "log_text.h"

#include <gnutls/crypto.h>

#include <charconv>
#include <cstdio>
#include <mutex>
#include <optional>

namespace zantaro::core::log {
namespace {

// Kept for the whole process: the loop's threads may log while it exits.
std::mutex& sinkMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

Sink& sink() {
    // Heap-held like the mutex; an empty function means nothing is captured.
    static auto* current = new Sink;
    return *current;
}

void toSink(Stream stream, std::string_view text) {
    // The lock spans the call, so setSinkForTesting cannot replace the sink while it runs.
    std::lock_guard lock(sinkMutex());
    if (sink()) sink()(stream, text);
}

void write(std::FILE* file, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

// "[c42] " for a connection's line, nothing without an id.
struct ConnectionTag {
    explicit ConnectionTag(ConnectionId connection) {
        if (!connection) return;
        // "[c" and up to 20 digits and "] ".
        text[0] = '[';
        text[1] = 'c';
        // The bound stops two bytes short of the buffer's end, so "] " always fits after the
        // digits.
        char* end = std::to_chars(text + 2, text + sizeof text - 2, connection.value()).ptr;
        *end++ = ']';
        *end++ = ' ';
        length = static_cast<std::size_t>(end - text);
    }
    std::string_view view() const { return {text, length}; }

    char text[32]{};
    std::size_t length = 0;
};

// `tag` and the escaped parts after the date, a line feed between two parts,
// as one write.
void writeLine(std::string_view tag, std::string_view first, std::optional<std::string_view> second = {}) {
    std::string text = platform::lineTime();
    // `start` marks where the time ends, and `length` is taken before the line feed, so the sink
    // gets the tag and escaped text alone.
    const std::size_t start = text.size();
    text.append(tag);
    platform::appendEscapedForLog(text, first);
    if (second) {
        text.push_back('\n');
        platform::appendEscapedForLog(text, *second);
    }
    const std::size_t length = text.size() - start;
    text.push_back('\n');
    write(stderr, text);
    toSink(Stream::Log, std::string_view(text).substr(start, length));
}

}  // namespace

void line(std::string_view message) {
    writeLine({}, message);
}

void line(ConnectionId connection, std::string_view message) {
    writeLine(ConnectionTag(connection).view(), message);
}

void brokenLine(ConnectionId connection, std::string_view first, std::string_view second) {
    writeLine(ConnectionTag(connection).view(), first, second);
}

void out(std::string_view message) {
    write(stdout, platform::lineTime() + std::string(message));
    toSink(Stream::Out, message);
}

void err(std::string_view message) {
    write(stderr, platform::lineTime() + std::string(message));
    toSink(Stream::Err, message);
}

void setSinkForTesting(Sink newSink) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

std::string maskSecret(std::string_view secret) {
    // Gives "md5:" and 32 lower-case hex digits, high nibble first; an empty secret is named as
    // such rather than hashed.
    if (secret.empty()) return "<empty>";
    unsigned char digest[16];
    gnutls_hash_fast(GNUTLS_DIG_MD5, secret.data(), secret.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string text = "md5:";
    for (unsigned char byte : digest) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 15]);
    }
    return text;
}

}  // namespace zantaro::core::log
