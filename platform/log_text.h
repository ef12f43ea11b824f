// Text from outside (a request target, a host, a user name, a service's
// message, a peer's executable path) as the core and the updater write it
// into their logs, the local API into its replies and the window on screen:
// nothing in it can drive the terminal that shows it, start a forged line,
// or hide or reorder what follows it on screen. One table says what is
// written out, for every writer; and every line starts the same way, with
// the local date and time, whoever writes it.
#pragma once

#include <string>
#include <string_view>

namespace zantaro::platform {

// `text` with '\' doubled and these written out, so the line reads the same
// wherever it is shown:
//   - as \u{NNNN} (upper-case hex, at least four digits): the C0 controls and
//     DEL, the C1 controls U+0080-U+009F (CSI among them), the line and
//     paragraph separators U+2028-U+2029, and every default-ignorable code
//     point (the Unicode property), which a terminal draws as nothing or
//     lets hide, join or reorder text: the marks and overrides of
//     U+200B-U+200F, U+202A-U+202E and U+2060-U+206F, U+FEFF, U+00AD, the
//     Hangul fillers, the variation selectors, the tag characters
//     U+E0000-U+E0FFF and their kin;
//   - as \xNN (lower-case hex), byte by byte: every byte that is not part of
//     valid UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing past
//     U+10FFFF), a lone 0x9B (which many terminals take for CSI) above all.
// Every other character stays as it is.
std::string escapedForLog(std::string_view text);

// The same, appended to `out`.
void appendEscapedForLog(std::string& out, std::string_view text);

// A line of JSON text (a record of a log kept as JSON, a reply of the local
// API) with each character that escapedForLog writes out as a code point,
// U+007F and up, written as the JSON escape of it instead ("\u009b",
// lower-case hex as JSON writers write the controls; past U+FFFF its
// surrogate pair, "\udb40\udc01"): a JSON reader reads the same text, and
// a terminal that shows the line meets none of them. Below U+0020 nothing
// changes: a JSON writer escapes those in strings and, on one line, writes
// none elsewhere. A byte that is not part of valid UTF-8 (which no JSON writer
// leaves) becomes U+FFFD; every other character stays as it is.
std::string escapedJsonForLog(std::string_view json);

// What every line of the terminal starts with, the core's and the window's
// alike: the local date and time, "2026/12/13 08:10:47 ". (Qt's own lines
// get it from the pattern kLineTimePattern.)
std::string lineTime();
inline constexpr const char* kLineTimePattern = "%{time yyyy/MM/dd hh:mm:ss} ";

}  // namespace zantaro::platform
