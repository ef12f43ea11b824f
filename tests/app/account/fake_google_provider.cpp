/*
 * Plays the identity provider for sign-in tests on a loopback TCP server. approve() acts as the
 * user in the browser: it records the authorization request, keeps its PKCE challenge, issues a
 * fresh code and returns the redirect to follow. serve() buffers each token request to tokenUrl()
 * per socket until it is complete, and answer() then checks it. While holding_ is set, replies
 * wait in held_ until releaseTokenReplies().
 */
#include "app/account/fake_google_provider.h"

#include "app/support/qt_wait.h"
#include "support/temp_dir.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUuid>

#include <regex>

namespace zantaro::test {
namespace {

// Any status other than 200 is labeled "Bad Request", and each reply closes its connection.
QByteArray httpReply(int status, const QByteArray& json) {
    const QByteArray reason = status == 200 ? "OK" : "Bad Request";
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

// PKCE S256: the SHA-256 of the verifier in base64url without '=' padding, compared with the
// stored challenge.
QByteArray s256(const QString& verifier) {
    return QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace

QUrl addressOnSignInPage(const QUrl& page) {
    const std::string text = TempDir::read(page.toLocalFile().toStdString());
    static const std::regex link(R"re(id="address" href="([^"]*)")re");
    std::smatch found;
    if (!std::regex_search(text, found, link)) return {};
    QString href = QString::fromStdString(found[1].str());
    // &amp; is decoded last, so "&amp;lt;" becomes "&lt;" rather than "<".
    href.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return QUrl::fromEncoded(href.toUtf8());
}

BrowserPage followToListener(const QUrl& redirect) {
    QNetworkAccessManager browser;
    browser.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = browser.get(QNetworkRequest(redirect));
    waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(10));
    // The status reads 0 when the reply carries no HTTP status.
    BrowserPage page{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return page;
}

FakeGoogleProvider::FakeGoogleProvider(QString email, QObject* parent) : QObject(parent), email_(std::move(email)) {
    // Port 0 lets the system choose, and the URLs below read it back with serverPort().
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (auto* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl FakeGoogleProvider::authorizationUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/o/oauth2/v2/auth").arg(server_.serverPort()));
}

QUrl FakeGoogleProvider::tokenUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(server_.serverPort()));
}

QUrl FakeGoogleProvider::approve(const QUrl& authorization) {
    lastAuthorization = QUrlQuery(authorization);
    challenge_ = lastAuthorization.queryItemValue(QStringLiteral("code_challenge"));
    // A new approval replaces any code not yet exchanged.
    code_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QUrl redirect(lastAuthorization.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QUrlQuery answer;
    answer.addQueryItem(QStringLiteral("code"), code_);
    answer.addQueryItem(QStringLiteral("state"), lastAuthorization.queryItemValue(QStringLiteral("state")));
    redirect.setQuery(answer);
    return redirect;
}

void FakeGoogleProvider::serve(QTcpSocket* socket) {
    // Small requests: read what is there until the declared body is in.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    qsizetype length = 0;
    for (const QByteArray& line : request.left(headEnd).split('\n')) {
        if (line.trimmed().toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    }
    // Until the headers and the declared body are both in, nothing is answered and the next
    // readyRead tries again.
    if (request.size() < headEnd + 4 + length) return;
    answer(socket, request.mid(headEnd + 4, length));
}

void FakeGoogleProvider::answer(QTcpSocket* socket, const QByteArray& body) {
    const QUrlQuery form(QString::fromUtf8(body));
    tokenRequests.push_back(form);
    // An empty code or challenge never matches. A token request before approve(), or a second use
    // of a code cleared below, therefore gets invalid_grant.
    const bool codeOk = !code_.isEmpty() && form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded) == code_;
    const bool verifierOk =
        !challenge_.isEmpty() &&
        s256(form.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded)) == challenge_.toLatin1();
    QJsonObject reply;
    int status = 200;
    if (form.queryItemValue(QStringLiteral("grant_type")) != QStringLiteral("authorization_code") || !codeOk ||
        !verifierOk) {
        status = 400;
        reply[QStringLiteral("error")] = QStringLiteral("invalid_grant");
    } else {
        code_.clear();  // a code is good once
        reply[QStringLiteral("access_token")] = QStringLiteral("tb-google:") + email_;
        reply[QStringLiteral("token_type")] = QStringLiteral("Bearer");
        reply[QStringLiteral("expires_in")] = 3600;
    }
    const QByteArray bytes = httpReply(status, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    if (holding_) {
        // The reply waits with its socket for releaseTokenReplies().
        held_.emplace_back(socket, bytes);
        return;
    }
    socket->write(bytes);
    socket->disconnectFromHost();
}

void FakeGoogleProvider::releaseTokenReplies() {
    holding_ = false;
    // holding_ is cleared first, so later replies go straight out. std::exchange empties held_
    // before the loop, and entries with a null socket are skipped.
    for (auto& [socket, bytes] : std::exchange(held_, {})) {
        if (!socket) continue;
        socket->write(bytes);
        socket->disconnectFromHost();
    }
}

}  // namespace zantaro::test
