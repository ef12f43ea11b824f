// The links of attributed text: the target of a clicked link as a URL (a
// target that is not a well-formed URL yields an empty QUrl, and the click
// is then not handled), and where a link goes when the screen names no
// opener of its own: to the opener the application installs (its web
// pages, which say so when no browser could be started), or, before one is
// installed, to the desktop's URL handler.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QUrl>

#include <functional>

namespace zantaro::kit {

class LinkUrl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Whether the link reached something that opens it. Main thread.
    using Opener = std::function<bool(const QUrl&)>;

    explicit LinkUrl(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QUrl parse(const QString& link) const { return fromLink(link); }
    static QUrl fromLink(const QString& link);

    Q_INVOKABLE bool open(const QUrl& url) const;
    // From now on every link goes to `opener`; an empty one gives the links
    // back to the desktop's URL handler.
    static void setOpener(Opener opener);
};

}  // namespace zantaro::kit
