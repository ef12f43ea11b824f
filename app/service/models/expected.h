// A value or the error that stands in its place; the toolchain's C++20 has no
// std::expected yet.
#pragma once

#include <optional>
#include <utility>

namespace zantaro::models {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class Expected {
public:
    Expected(T value) : value_(std::move(value)) {}
    Expected(Unexpected<E> failure) : error_(std::move(failure.error)) {}

    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return has_value(); }

    // Throws std::bad_optional_access when there is no value.
    T& value() & { return value_.value(); }
    const T& value() const& { return value_.value(); }
    T&& value() && { return std::move(value_).value(); }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    // The error; meaningful only when there is no value.
    const E& error() const { return error_; }

    std::optional<T> toOptional() && { return std::move(value_); }

private:
    std::optional<T> value_;
    E error_{};
};

}  // namespace zantaro::models
