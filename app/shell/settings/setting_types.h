// The shape of a setting's declaration: its key in the settings file, what a
// missing or unusable value reads as, the bounds a read keeps a stored value
// within, and the rule its field on a screen applies to each edit.
#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <span>

namespace zantaro::shell::settings {

// The whole numbers from `lowest` to `highest`.
struct Bounds {
    qint64 lowest;
    qint64 highest;

    constexpr bool contains(qint64 value) const { return value >= lowest && value <= highest; }
    constexpr qint64 clamp(qint64 value) const { return std::clamp(value, lowest, highest); }
};

// A toast's text, looked up when it is shown (a translation may replace it).
using Message = const QString& (*)();

// What a field does with a typed number past one of its limits.
enum class PastLimit {
    allowed,       // nothing: the field has no limit on this side
    cutTyped,      // the last typed characters go until the number is within it
    becomesLimit,  // the text becomes the limit
    namesNothing,  // the text stays but names no value
};

struct FieldLimit {
    qint64 value = 0;
    PastLimit past = PastLimit::allowed;
    Message message = nullptr;  // the error toast; none: the change is silent
};

// The rule a screen's field applies to every edit of an integer setting.
struct FieldRule {
    FieldLimit lowest = {};
    FieldLimit highest = {};
    bool digitsOnly = false;     // every other character goes at once
    bool blankIsTooLow = false;  // an empty or unreadable text is below the lowest

    // A field whose values may be negative takes a sign.
    constexpr bool takesSign() const { return lowest.past != PastLimit::allowed && lowest.value < 0; }
};

struct IntegerSetting {
    const char* key;
    // What a missing key, a text that is no number and a stored 0 read as.
    qint64 fallback;
    // A stored value past one of them reads as that bound.
    Bounds bounds;
    // When given, the only values: any other reads as the fallback.
    std::span<const qint64> choices = {};
    FieldRule field = {};

    // What a stored number reads as.
    constexpr qint64 readsAs(qint64 stored) const {
        if (stored == 0) return fallback;
        if (!choices.empty()) return std::ranges::find(choices, stored) != choices.end() ? stored : fallback;
        return bounds.clamp(stored);
    }
};

struct BoolSetting {
    const char* key;  // a missing key reads as false
};

struct TextSetting {
    const char* key;
    // What a missing key and an empty text read as.
    const char* fallback = "";
    // When given, the only values: any other text reads as the fallback.
    std::span<const char* const> choices = {};
};

}  // namespace zantaro::shell::settings
