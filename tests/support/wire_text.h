// A forward's outcome as it leaves the core: "" when it was done, else its
// error's wire text, so tests compare what the application and scripts read.
#pragma once

#include "core_error.h"

#include <string>

namespace zantaro::test {

template <typename T>
std::string wireTextOf(const core::CoreResult<T>& result) {
    return result ? std::string() : core::wireText(result.error());
}

}  // namespace zantaro::test
