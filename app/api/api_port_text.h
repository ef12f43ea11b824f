// The rules of the API port field: what an edit leaves in the field, which
// port it names and what the user is told. A port is 1-65535.
#pragma once

#include <QString>

#include <optional>

namespace zantaro::api {

inline constexpr qint64 kMaxApiPort = 65535;

struct PortTextEdit {
    QString text;               // what the field keeps
    std::optional<qint64> port;  // the port it names; none: nothing to restart
    QString toast;              // the error to show, or empty
};

// Characters other than digits go; a number past 65535 loses its last
// digits; an empty field or a zero names no port.
PortTextEdit editPortText(const QString& text);

// The port a field's text names for the request lines: its number when it is
// a port, otherwise the default 10101.
qint64 portForLines(const QString& text);

}  // namespace zantaro::api
