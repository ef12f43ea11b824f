// Window and QML test mains install this: a warning the QML engine prints
// (a property that does not exist, a binding loop, a console.warn), a
// delegate it could not make, or Qt Quick's refusal to take the Tab stop
// from the item that holds the keyboard (a binding that tried) fails the
// test that was running, however right the screen looks. The message is
// still printed as before.
#pragma once

#include <gtest/gtest.h>

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace zantaro::test {

// The engine's warnings carry their file ("qrc:/.../HomeView.qml"); the
// console's carry the "qml" or "js" category.
inline bool isQmlMessage(const QMessageLogContext& context, const QString& text) {
    const char* file = context.file;
    if (file) {
        const std::size_t length = std::strlen(file);
        if ((length >= 4 && std::strcmp(file + length - 4, ".qml") == 0) ||
            (length >= 3 && std::strcmp(file + length - 3, ".js") == 0))
            return true;
    }
    const char* category = context.category;
    if (category && (std::strcmp(category, "qml") == 0 || std::strcmp(category, "js") == 0)) return true;
    return text.contains(QLatin1String(".qml:"));
}

// Qt Quick keeps the Tab stop of the item that has the keyboard, and says so.
inline bool isTabStopRefused(const QString& text) {
    return text.startsWith(QLatin1String("QQuickItem: Cannot set activeFocusOnTab to false"));
}

inline QtMessageHandler& printingHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void failOnQmlWarnings() {
    printingHandler() = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                                  const QString& text) {
        if (QtMessageHandler print = printingHandler()) {
            print(type, context, text);
        } else {
            std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
        }
        if ((type == QtWarningMsg || type == QtCriticalMsg) && (isQmlMessage(context, text) || isTabStopRefused(text))) {
            ADD_FAILURE() << "QML warning: " << text.toStdString();
        }
        // A delegate the engine could not make is said at the info level.
        if (type == QtInfoMsg && text.contains(QLatin1String("Cannot create delegate"))) {
            ADD_FAILURE() << "QML: " << text.toStdString();
        }
    });
}

}  // namespace zantaro::test
