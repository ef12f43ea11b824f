// A value, or the error that stands in its place: how every layer answers
// that can be refused (the core's codecs and service calls, the platform's
// checks, the application's decoders). Header-only, like the channel codec,
// so the application and the platform share it without linking the core.
// The toolchain's C++20 has no std::expected yet; the names follow it.
#pragma once

#include <concepts>
#include <optional>
#include <utility>

namespace zantaro {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class Expected {
public:
    // A value-initialised T, as std::expected has it (awaitable results
    // must be default-constructible).
    Expected()
        requires std::default_initializable<T>
        : value_(std::in_place) {}
    Expected(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
    // Any error that makes an E: `Unexpected{"text"}` for a string error.
    template <class G>
        requires std::constructible_from<E, G&&>
    Expected(Unexpected<G> failure) : error_(std::move(failure.error)) {}  // NOLINT: so does an error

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

    // The error; a default E when there is a value.
    const E& error() const { return error_; }

    std::optional<T> toOptional() && { return std::move(value_); }

private:
    std::optional<T> value_;
    E error_{};
};

// Done, or the error that kept it from being done.
template <class E>
class Expected<void, E> {
public:
    Expected() = default;
    template <class G>
        requires std::constructible_from<E, G&&>
    Expected(Unexpected<G> failure) : done_(false), error_(std::move(failure.error)) {}  // NOLINT

    bool has_value() const { return done_; }
    explicit operator bool() const { return done_; }

    // The error; a default E when it was done.
    const E& error() const { return error_; }

private:
    bool done_ = true;
    E error_{};
};

}  // namespace zantaro
