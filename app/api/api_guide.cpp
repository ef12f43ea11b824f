#include "api/api_guide.h"

#include "api/api_strings.h"
#include "shell/core_link/szantaro_core.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace zantaro::api {
namespace {

GuideExample example(const char* key, const char* line) {
    return {QString::fromLatin1(key), ApiStrings::tr(QString::fromLatin1(key)), QString::fromLatin1(line)};
}

// Written for the default range, 60000 on.
QList<GuideExample> defaultRangeExamples() {
    return {
        example("helpRandomProxyAny", "proxy?num=5"),
        example("titleApiTodayList", "proxy?num=5&today&t=2"),
        example("titleApiTodayListToPort", "proxy?port=60000&today&t=2"),
        example("titleApiGetToday", "today_list?limit=10&t=2"),
        example("titleApiTodayById", "forward?id=proxy_id_from_today_list&port=60000&t=2"),
        example("helpRandomProxyUS", "proxy?num=5&country=US"),
        example("helpRandomProxyCountryState", "proxy?num=5&country=US&state=NewYork"),
        example("helpRandomProxyCountryStateCity", "proxy?num=5&country=US&state=NewYork&city=NewYork"),
        example("helpRandomProxyZipcode", "proxy?num=5&zip=000"),
        example("helpRandomProxyISP", "proxy?num=5&isp=000"),
        example("helpRandomProxyPort", "proxy?num=5&port=60010"),
        example("helpRandomProxyPortCountry", "proxy?num=5&ports=60000-US,60001-JP,60002-GB"),
        example("helpRandomProxyFreePort", "port_free?ports=60000,60001,60002"),
        example("freeAllPort", "port_free?ports=all"),
        example("helpSetPortRange", "set_port_range?start_port=30000&port_num=10"),
        example("helpPortStatus", "port_status?t=2"),
        example("helpPortCheck", "port_check?ports=60001,60002&t=2"),
    };
}

// `text` with each match of `pattern` replaced by what `replacement` makes of it.
QString replaceEach(const QString& text, const QRegularExpression& pattern,
                    const std::function<QString(const QRegularExpressionMatch&)>& replacement) {
    QString out;
    qsizetype copied = 0;
    for (auto found = pattern.globalMatch(text); found.hasNext();) {
        const auto match = found.next();
        out += text.mid(copied, match.capturedStart() - copied);
        out += replacement(match);
        copied = match.capturedEnd();
    }
    return out + text.mid(copied);
}

// Each port of the default range a text names becomes the port at the same
// place of the user's range, or its last port past the range's end.
QString inRange(const QString& text, qint64 startPort, qint64 portCount) {
    static const QRegularExpression defaultRangePort(QStringLiteral("\\b600(\\d\\d)\\b"));
    const qint64 last = startPort + std::max<qint64>(portCount, 1) - 1;
    return replaceEach(text, defaultRangePort, [&](const QRegularExpressionMatch& match) {
        return QString::number(std::min(startPort + match.captured(1).toLongLong(), last));
    });
}

}  // namespace

QList<GuideExample> guideExamples(qint64 startPort, qint64 portCount) {
    QList<GuideExample> examples = defaultRangeExamples();
    for (auto& example : examples) {
        example.title = inRange(example.title, startPort, portCount);
        example.line = inRange(example.line, startPort, portCount);
    }
    return examples;
}

QString guideSample(const QString& text, qint64 startPort, qint64 portCount, const QString& addressFormat) {
    // The core writes a forward's address in the format it was handed (":N"
    // on loopback) and a list forward's endpoint with loopback named.
    const QString listenFormat = shell::coreAddressFormat(addressFormat);
    const auto listenAddress = [&](const QString& port) { return QString(listenFormat).replace(QLatin1String("%d"), port); };
    static const QRegularExpression endpoint(QStringLiteral("\\b127\\.0\\.0\\.1:(\\d+)\\b"));
    // A port with no host, as a line's or a JSON string's whole start.
    static const QRegularExpression address(QStringLiteral("(?<=^|\\n|\"):(\\d+)(?=\\s|\"|$)"));
    const QString ported = inRange(text, startPort, portCount);
    const QString endpoints = replaceEach(ported, endpoint, [&](const QRegularExpressionMatch& match) {
        const QString written = listenAddress(match.captured(1));
        return written.startsWith(QLatin1Char(':')) ? QStringLiteral("127.0.0.1") + written : written;
    });
    return replaceEach(endpoints, address,
                       [&](const QRegularExpressionMatch& match) { return listenAddress(match.captured(1)); });
}

QString guideNumLimit() {
    return QStringLiteral("<2000");
}

}  // namespace zantaro::api
