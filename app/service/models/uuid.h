// Random (version 4) UUIDs: the identity of table rows and documentation
// pages, made anew for every value built.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace zantaro::models {

struct Uuid {
    std::array<uint8_t, 16> bytes{};

    static Uuid random();

    // Lowercase 8-4-4-4-12 form.
    std::string toString() const;

    auto operator<=>(const Uuid&) const = default;
};

}  // namespace zantaro::models
