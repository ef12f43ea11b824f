// Text from outside (the service's message, a reason, a program's name) as
// the window shows it in plain text: what would hide, join or reorder text on
// screen is made visible, and right-to-left text keeps its direction to itself.
#pragma once

#include <QString>

#include <string_view>

namespace zantaro::shell {

// `text` with each character a log line writes out (controls, the bidi
// marks, embeddings, overrides and isolates, every default-ignorable code
// point) written as the logs write it ("\u{202E}", '\' doubled), so the
// window shows what the terminal shows. Text that holds a right-to-left
// character comes between U+2068 FIRST STRONG ISOLATE and U+2069 POP
// DIRECTIONAL ISOLATE, so it reorders nothing around it; other text (with
// every bidi control written out, all of it left to right) would lay out the
// same inside an isolate and comes without one.
QString displayedOutsideText(const QString& text);

// The same of UTF-8 bytes as they came, a byte order mark in front too
// (which QString::fromUtf8 would drop unseen) and bytes that are not UTF-8
// (written as \xNN).
QString displayedOutsideText(std::string_view utf8);

}  // namespace zantaro::shell
