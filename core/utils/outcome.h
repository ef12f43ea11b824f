// A value, or the text of why there is none: how the pure codecs answer.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zantaro::core {

template <typename T>
class Outcome {
public:
    Outcome(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
    static Outcome failure(std::string error) {
        Outcome outcome;
        outcome.error_ = std::move(error);
        return outcome;
    }

    explicit operator bool() const { return value_.has_value(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const std::string& error() const { return error_; }

private:
    Outcome() = default;
    std::optional<T> value_;
    std::string error_;
};

}  // namespace zantaro::core
