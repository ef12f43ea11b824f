// The common part of a property's setter: views hear of a value only when it
// changed, so a setter stores and tells in one step.
//
//     void Card::setTitle(const QString& title) {
//         if (kit::assignIfChanged(title_, title)) emit titleChanged();
//     }
#pragma once

#include <utility>

namespace zantaro::kit {

// Stores `value` in `field` unless they are equal (exactly, as the moc's own
// MEMBER properties compare) and answers whether the field changed.
template <class T, class U>
[[nodiscard]] bool assignIfChanged(T& field, U&& value) {
    if (field == value) return false;
    field = std::forward<U>(value);
    return true;
}

}  // namespace zantaro::kit
