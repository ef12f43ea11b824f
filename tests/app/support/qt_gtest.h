// Readable Qt values in GoogleTest's failure messages.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Prints the text in quotes, converted to UTF-8.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// Prints hex pairs split by spaces: "ab" shows as bytes "61 62".
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << "bytes \"" << bytes.toHex(' ').toStdString() << '"';
}

// Joins unquoted items with ", ", so an empty list prints [].
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
