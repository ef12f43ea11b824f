#include "shell/base/console.h"

#include "kit/base/kit_console.h"
#include "log_text.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include <map>
#include <mutex>
#include <variant>

namespace zantaro::shell::console {
namespace {

Q_LOGGING_CATEGORY(zantaroLog, "zantaro")

std::mutex& sinkMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

Sink& sink() {
    static auto* value = new Sink;
    return *value;
}

// The digest of the last state line printed per subject. Never freed, as
// the sink: a pool's job (a reply's file written) may print a state while
// the process ends, after the statics' destructors ran.
struct PrintedStates {
    std::mutex mutex;
    std::map<QString, QByteArray> digests;
};

PrintedStates& printedStates() {
    static auto* states = new PrintedStates;
    return *states;
}

void capture(Stream stream, const QString& line) {
    std::lock_guard lock(sinkMutex());
    if (sink()) sink()(stream, line);
}

// A line as the terminal and the journal get it. Lines carry text from
// outside (the service's messages, a provider's error, a reply): escaped as
// the core escapes its lines, none of it drives the terminal, ends the line
// or hides what follows.
QString shown(const QString& line) {
    return QString::fromStdString(platform::escapedForLog(line.toStdString()));
}

}  // namespace

void printLine(const QString& line) {
    const QString text = shown(line);
    kit::KitConsole::printLine(text);
    capture(Stream::Output, text);
}

void debugLine(const QString& line) {
    if (kit::KitConsole::debugLinesWanted()) printLine(line);
}

void printState(const QString& subject, const QString& state, const QString& line) {
    const QByteArray digest = QCryptographicHash::hash(state.toUtf8(), QCryptographicHash::Md5);
    {
        std::lock_guard lock(printedStates().mutex);
        QByteArray& last = printedStates().digests[subject];
        if (last == digest) return debugLine(line);
        last = digest;
    }
    printLine(line);
}

void printRequestError(const service::ServiceError& error, const QString& prefix) {
    const QString line = prefix + service::describe(error);
    // A request refused for its tokens is no event of its own: nobody was
    // signed in, or the session expired, which its end says in words.
    if (std::holds_alternative<models::TokenError>(error)) return debugLine(line);
    printLine(line);
}

void systemLog(const QString& line) {
    const QString text = shown(line);
    qCInfo(zantaroLog).noquote() << "Zantaro_OSLOG" << text;
    capture(Stream::SystemLog, text);
}

QString maskSecret(const QString& secret) {
    if (secret.isEmpty()) return QStringLiteral("<empty>");
    return QStringLiteral("md5:") +
           QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Md5).toHex());
}

void setSinkForTesting(Sink newSink) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

void forgetPrintedStatesForTesting() {
    std::lock_guard lock(printedStates().mutex);
    printedStates().digests.clear();
}

}  // namespace zantaro::shell::console
