/*
 * Turns the API port field's text into the digits it keeps, the port they name and any warning to
 * show, and reads a field's text back as a port for the request lines.
 */
#include "api_port_text.h"

#include "api_request_lines.h"
#include "api_strings.h"

namespace zantaro::api {
namespace {

// The digits' value, saturating well above any port so that long texts
// still compare as too large.
qint64 digitsValue(const QString& digits) {
    qint64 value = 0;
    for (QChar c : digits) {
        // Each chop makes the loop below read the digits again. A number past 65535, such as
        // "123456", saturates here and is then trimmed to "12345" with the limit warning.
        value = value * 10 + (c.unicode() - u'0');
        if (value > kMaxApiPort) return kMaxApiPort + 1;
    }
    return value;
}

}  // namespace

PortTextEdit editPortText(const QString& text) {
    QString digits;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9') digits.append(c);
    }
    PortTextEdit edit;
    while (digitsValue(digits) > kMaxApiPort) {
        digits.chop(1);
        edit.toast = ApiStrings::portLimit();
    }
    edit.text = digits;
    if (digits.isEmpty()) return edit;
    const qint64 value = digitsValue(digits);
    // A field of zeros such as "000" keeps its text, names no port and warns.
    if (value == 0) {
        edit.toast = ApiStrings::portLimit();
        return edit;
    }
    edit.port = value;
    return edit;
}

qint64 portForLines(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value >= 1 && value <= kMaxApiPort ? value : kDefaultApiPort;
}

}  // namespace zantaro::api
