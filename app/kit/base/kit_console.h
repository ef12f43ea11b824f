// The kit's lines on standard output (the dropdown's focus trace). Traces
// for whoever debugs the application (a press beside the IP field) are
// debug lines: printed only when the environment asks for them with
// ZANTARO_DEBUG_LOG=1. QML prints through the `KitConsole` singleton.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace zantaro::kit {

class KitConsole : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit KitConsole(QObject* parent = nullptr) : QObject(parent) {}

    // A debug line: printed only when debug lines are asked for.
    Q_INVOKABLE void debug(const QString& line) const { debugLine(line); }
    // The line as given, after the local date and time every line of the
    // terminal starts with (the core's too): the application's one writer
    // of lines on standard output.
    static void printLine(const QString& line);
    static void debugLine(const QString& line);
    // Whether debug lines are asked for: ZANTARO_DEBUG_LOG, read once at the
    // first ask (a later change of the environment, beside the threads that
    // read it, would be undefined), or the last setDebugLinesWanted.
    static bool debugLinesWanted();
    // Turns them on or off from now on, whatever the environment said (tests).
    static void setDebugLinesWanted(bool wanted);
};

}  // namespace zantaro::kit
