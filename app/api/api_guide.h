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

QList<GuideExample> guideExamples();

// The parameter box's value of "num:" (the API refuses 2000 or more).
QString guideNumLimit();

}  // namespace zantaro::api
