// The API guide's content: the parameter box's fixed values and the
// example requests, each a title and a request line under the API's base
// ("http://<address>/api/"). The texts say what the core's local API
// accepts.
#pragma once

#include <QList>
#include <QString>

namespace zantaro::api {

struct GuideExample {
    QString titleKey;  // key of the "Global" table, or of this guide's own text
    QString title;
    QString line;
};

// The examples name ports of the forwarding range from `startPort` on
// (`portCount` ports): an example with a port outside it would be refused.
// Past the range's end they name its last port.
QList<GuideExample> guideExamples(qint64 startPort, qint64 portCount);

// A sample reply of the guide, written for the default range on loopback,
// with the ports of the user's range in their place, as the examples name
// them, and each address as the API's replies write it in the user's format
// ("addressFormat", "192.168.1.5:%d"): a forward's address (":60000" in the
// sample) as the core was handed the format, ":26000" on loopback, and a
// list forward's endpoint ("127.0.0.1:60000") with its host always named.
QString guideSample(const QString& text, qint64 startPort, qint64 portCount, const QString& addressFormat);

// The parameter box's value of "num:" (the API refuses 2000 or more).
QString guideNumLimit();

}  // namespace zantaro::api
