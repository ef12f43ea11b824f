// The kit's lines on standard output (the dropdown's focus trace, the IP
// field's "on Tap Any where"). QML prints through the `KitConsole` singleton.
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

    // One line on standard output, flushed at once.
    Q_INVOKABLE void print(const QString& line) const { printLine(line); }
    static void printLine(const QString& line);
};

}  // namespace zantaro::kit
