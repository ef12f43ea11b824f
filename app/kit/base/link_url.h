// Turns the target of a clicked link in attributed text into a URL. A target
// that is not a well-formed URL yields an empty QUrl: the click is then not
// handled.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QUrl>

namespace zantaro::kit {

class LinkUrl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LinkUrl(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QUrl parse(const QString& link) const { return fromLink(link); }
    static QUrl fromLink(const QString& link);
};

}  // namespace zantaro::kit
