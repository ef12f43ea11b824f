// The number a QVariant holds when it holds one of C++'s integer types.
// Text that reads as a number and floating-point values are not integers
// here: a caller that takes whole doubles (QML hands some numbers over as
// doubles) says so itself.
#pragma once

#include <QVariant>

#include <optional>

namespace zantaro::kit {

std::optional<qint64> integerIn(const QVariant& value);

}  // namespace zantaro::kit
