/*
 * Owns a malloc'd UTF-8 copy of a text for a core call, freed with free() on destruction; a move
 * hands the buffer over and leaves the source null with size 0.
 */
#include "shell/core_link/core_text.h"

#include <QStringEncoder>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace zantaro::shell {

CString::~CString() {
    std::free(bytes_);
}

CString::CString(CString&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

CString& CString::operator=(CString&& other) noexcept {
    if (this != &other) {
        std::free(bytes_);
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

CString makeCString(const QString& text) {
    // A lone surrogate sets hasError, and the result then stays null with size 0.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray utf8 = encoder.encode(text);
    CString result;
    if (encoder.hasError()) return result;

    // Four zero bytes follow the text and are not counted in size_.
    constexpr size_t kZeroBytes = 4;
    const auto count = static_cast<size_t>(utf8.size());
    auto* buffer = static_cast<char*>(std::malloc(count + kZeroBytes));
    if (!buffer) return result;
    std::memcpy(buffer, utf8.constData(), count);
    std::memset(buffer + count, 0, kZeroBytes);
    result.bytes_ = buffer;
    result.size_ = static_cast<int64_t>(count);
    return result;
}

}  // namespace zantaro::shell
