// The number fields of the settings screen: how their text reads as a number
// and what the entry filter makes of text that is not a plain number.
#pragma once

#include <QString>

#include <optional>

namespace zantaro::account {

// An optional "+" or "-" and one or more digits, within 64 bits; anything
// else (spaces included) is not a number.
std::optional<qint64> readNumber(const QString& text);

enum class NumberEntry {
    digits,        // start port, number of ports, refresh seconds: digits only
    signedNumber,  // maximum refresh: a whole number; a lone "-" may start it
};

// The text a field is rewritten to, or nothing when `typed` stays: empty
// text and plain numbers stay as typed.
std::optional<QString> filteredEntry(NumberEntry entry, const QString& typed);

}  // namespace zantaro::account
