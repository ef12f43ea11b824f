// How a text crosses into the core: a fresh buffer with the text's UTF-8
// bytes and four zero bytes after them, passed with the UTF-8 byte count, and
// freed as soon as the call returns (the core copies what it keeps).
#pragma once

#include <QString>

#include <cstdint>

namespace zantaro::shell {

class CString {
public:
    CString() = default;
    ~CString();
    CString(CString&& other) noexcept;
    CString& operator=(CString&& other) noexcept;
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;

    // Null when the text could not be encoded.
    const char* data() const { return bytes_; }
    // The UTF-8 byte count, without the zero bytes.
    int64_t size() const { return size_; }

private:
    friend CString makeCString(const QString& text);
    char* bytes_ = nullptr;
    int64_t size_ = 0;
};

// The one way to turn a text into a core argument. A text that is no valid
// UTF-16 (a lone surrogate) cannot be encoded without loss and gives a null
// buffer of size 0, which the core reads as the empty text.
CString makeCString(const QString& text);

}  // namespace zantaro::shell
