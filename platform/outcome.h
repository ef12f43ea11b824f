// The result of a check or a file operation that can be refused: success,
// or a reason fit for a log line and an error reply.
#pragma once

#include <string>

namespace zantaro::platform {

struct Outcome {
    bool ok = false;
    std::string error;

    explicit operator bool() const { return ok; }
    static Outcome success() { return {true, {}}; }
    static Outcome failure(std::string reason) { return {false, std::move(reason)}; }
};

}  // namespace zantaro::platform
