// Web pages the application opens in the desktop's browser (the pricing
// page, the API guide, a help entry, a promotion). While an opener takes its
// time the window says that the browser is being opened; where no browser
// can be started (a machine without one), it says so and offers the address
// to copy instead of failing silently. QML reads it as the singleton
// `WebPages` of "Zantaro.Shell"; C++ calls `shared()`. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>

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
    // The address a browser is being opened for, once its opener has run a
    // moment without a word; empty otherwise, and while the address above
    // shows.
    Q_PROPERTY(QString openingAddress READ openingAddress NOTIFY unopenedChanged)
    // Whether the window shows either (and Escape closes it first).
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY unopenedChanged)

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
    // No browser took `page`: the notice offers its address. The terminal's
    // line is tellUnopened's, said where the failure is learnt.
    void showUnopened(const QUrl& page);
    // The one terminal line of a page no browser took, with why.
    static void tellUnopened(const QUrl& page, const QString& why);
    // `page` is gone (a sign-in's private page, once the sign-in ended): a
    // notice that offers it, or says a browser is being opened for it, goes,
    // and an opener that fails on it later shows nothing.
    void withdraw(const QUrl& page);

    // An opener took `page` and has not said yet how it went: once it has
    // run kSayOpeningAfter the window says the browser is being opened,
    // until endOpening with the ticket, or until `longest` passed (an opener
    // that runs the browser itself ends only with the browser). A newer
    // opener takes the older one's place.
    static constexpr std::chrono::milliseconds kSayOpeningAfter{500};
    quint64 beginOpening(const QUrl& page, std::chrono::milliseconds longest);
    void endOpening(quint64 ticket);

    QString unopenedAddress() const { return unopened_; }
    bool copied() const { return copied_; }
    QString openingAddress() const { return unopened_.isEmpty() ? opening_ : QString(); }
    bool noticeShown() const { return !unopened_.isEmpty() || !opening_.isEmpty(); }
    // Copies the address the notice shows.
    Q_INVOKABLE void copyUnopenedAddress();
    // The notice's close icon, or Escape: it goes until the next page.
    Q_INVOKABLE void dismiss();

signals:
    void unopenedChanged();

private:
    WebPages();

    void setOpening(const QString& address);

    QString unopened_;
    bool copied_ = false;
    // Pages that are gone (a few a run, one a sign-in).
    QSet<QString> withdrawn_;
    // The opener the window waits for: its ticket and page, and the page
    // once the window says so.
    quint64 openingTicket_ = 0;
    QString openingPage_;
    QString opening_;
    QTimer sayOpening_;
    QTimer openingEnds_;
};

}  // namespace zantaro::shell
