// Web pages the application opens in the desktop's browser (the pricing
// page, the API guide, a help entry, a promotion). Where no browser can be
// started (a machine without one), the window says so and offers the
// address to copy instead of failing silently. QML reads it as the
// singleton `WebPages` of "Zantaro.Shell"; C++ calls `shared()`. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>

class QJSEngine;
class QQmlEngine;

namespace zantaro::shell {

class WebPages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // The address no browser could be opened for, until the user closes the
    // notice; empty while there is none.
    Q_PROPERTY(QString unopenedAddress READ unopenedAddress NOTIFY unopenedChanged)
    // Whether that address went to the clipboard.
    Q_PROPERTY(bool copied READ copied NOTIFY unopenedChanged)

public:
    static WebPages& shared();
    // The QML engine gets the shared instance and never owns it.
    static WebPages* create(QQmlEngine*, QJSEngine*);

    // Opens an http or https page (any other address opens nothing) and
    // answers whether it reached the system's link handler; when it did not,
    // the notice shows it. The application's own handler (external_links.h)
    // learns later whether a browser took the page, and shows it here when
    // none did.
    Q_INVOKABLE bool open(const QUrl& page);
    // No browser took `page`: the notice offers its address.
    void showUnopened(const QUrl& page);

    QString unopenedAddress() const { return unopened_; }
    bool copied() const { return copied_; }
    Q_INVOKABLE void copyUnopenedAddress();
    Q_INVOKABLE void dismiss();

signals:
    void unopenedChanged();

private:
    WebPages();

    QString unopened_;
    bool copied_ = false;
};

}  // namespace zantaro::shell
