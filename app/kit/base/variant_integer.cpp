/*
 * Reads a whole number out of a QVariant, but only when the variant's own type is a C++ integer
 * type.
 */
#include "kit/base/variant_integer.h"

namespace zantaro::kit {

std::optional<qint64> integerIn(const QVariant& value) {
    // Char, bool, double and string types reach the default branch and give no value, even when
    // they would convert.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            break;
        default:
            return std::nullopt;
    }
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return number;
}

}  // namespace zantaro::kit
