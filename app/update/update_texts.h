// The result card's texts, for QML: the failure texts come from the "Global"
// table; the up-to-date texts are fixed.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace zantaro::update {

// A QML singleton whose properties are all CONSTANT, so QML reads each once and never watches it.
// The four failure texts come through the getters, and the rest are read straight from the
// members.
class UpdateTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString titleUpdateFail READ titleUpdateFail CONSTANT)
    Q_PROPERTY(QString descUpdateFail READ descUpdateFail CONSTANT)
    Q_PROPERTY(QString titleRetry READ titleRetry CONSTANT)
    Q_PROPERTY(QString titleCancel READ titleCancel CONSTANT)
    Q_PROPERTY(QString upToDateTitle MEMBER upToDateTitle_ CONSTANT)
    Q_PROPERTY(QString upToDateDesc MEMBER upToDateDesc_ CONSTANT)
    Q_PROPERTY(QString gotIt MEMBER gotIt_ CONSTANT)

public:
    // The default constructor lets the QML engine create the singleton itself.
    explicit UpdateTexts(QObject* parent = nullptr) : QObject(parent) {}

    QString titleUpdateFail() const;
    QString descUpdateFail() const;
    QString titleRetry() const;
    QString titleCancel() const;

private:
    // Fixed English text, not taken from the localization table like the failure texts.
    QString upToDateTitle_ = QStringLiteral("You are Up-to-date");
    QString upToDateDesc_ =
        QStringLiteral("Now you can connect to Proxy and enjoy ultimate privacy and security online.");
    QString gotIt_ = QStringLiteral("Got it");
};

}  // namespace zantaro::update
