// A stand-in for Google's OAuth endpoints on 127.0.0.1: it hands out an
// authorization code for an authorization URL (the part a browser and the
// user would play), and its token endpoint exchanges that code for an access
// token only with the matching PKCE verifier. The access token names the
// account as the testbed's social sign-in expects ("tb-google:<e-mail>").
// Beside it, the browser's own steps: reading the private page the opener
// is handed, and following the answer back to the loopback listener.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <utility>
#include <vector>

namespace zantaro::test {

// The address a sign-in page forwards the browser to: its link's.
QUrl addressOnSignInPage(const QUrl& page);

// What the loopback listener answered to the browser's `redirect`.
struct BrowserPage {
    int status = 0;
    QByteArray body;
};
BrowserPage followToListener(const QUrl& redirect);

class FakeGoogleProvider : public QObject {
    Q_OBJECT

public:
    explicit FakeGoogleProvider(QString email, QObject* parent = nullptr);

    QUrl authorizationUrl() const;
    QUrl tokenUrl() const;

    // What the browser would be sent to after the user agreed: the request's
    // redirect URI with a fresh code and the request's state.
    QUrl approve(const QUrl& authorization);

    // Token requests are recorded when they arrive but answered only once
    // released (the sign-in then waits on its exchange).
    void holdTokenReplies() { holding_ = true; }
    void releaseTokenReplies();

    // The token requests received, as their form fields.
    std::vector<QUrlQuery> tokenRequests;
    // The last authorization request's parameters.
    QUrlQuery lastAuthorization;

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& body);

    bool holding_ = false;
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> held_;
    QTcpServer server_;
    QString email_;
    QString code_;
    QString challenge_;
};

}  // namespace zantaro::test
