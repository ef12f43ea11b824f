// What one completion of a request to the core delivered: its error or value.
#pragma once

#include <QString>

#include <optional>

namespace zantaro::test {

struct Completion {
    std::optional<QString> error;
    std::optional<QString> value;
};

}  // namespace zantaro::test
