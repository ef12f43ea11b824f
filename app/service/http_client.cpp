#include "service/http_client.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>
#include <utility>

namespace zantaro::service {
namespace {

// What one request in flight knows about how it ended.
struct InFlight {
    QPointer<QNetworkReply> reply;
    QTimer* deadline = nullptr;
    bool stopped = false;   // by the caller: nothing is delivered
    bool timedOut = false;  // by the whole-request deadline
};

// The managers to delete as the application object's end begins.
QList<QPointer<QNetworkAccessManager>>& managersToEnd() {
    static QList<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

void endManagers() {
    for (const auto& manager : std::exchange(managersToEnd(), {})) delete manager.data();
}

}  // namespace

HttpClient::HttpClient() : manager_(new QNetworkAccessManager(QCoreApplication::instance())) {
    manager_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    // Deleted as a child of the application object it would go only once
    // that object is a bare QObject: its network thread, still delivering
    // its last events as the manager waits for it, met an application half
    // gone and crashed. The application's first step of its end deletes it
    // while the application still stands.
    if (QCoreApplication::instance()) {
        managersToEnd().append(manager_);
        qAddPostRoutine(endManagers);
    }
}

HttpClient::~HttpClient() {
    delete manager_.data();
}

std::function<void()> HttpClient::send(const BuiltRequest& built, std::function<void(Outcome<Reply>)> done) {
    if (!manager_) {
        done(failure(TransportError{QNetworkReply::OperationCanceledError, QStringLiteral("The application has ended."),
                                    false}));
        return [] {};
    }
    QNetworkRequest request(built.url);
    for (const auto& [name, value] : built.headers) request.setRawHeader(name, value);
    request.setTransferTimeout(static_cast<int>(timeouts_.request.count()));

    const bool post = built.method == HttpMethod::post;
    auto flight = std::make_shared<InFlight>();
    flight->reply = post ? manager_->post(request, built.body) : manager_->get(request);
    SentRequest sent{post ? QByteArray("POST") : QByteArray("GET"), built.url};

    flight->deadline = new QTimer(flight->reply);
    flight->deadline->setSingleShot(true);
    QObject::connect(flight->deadline, &QTimer::timeout, flight->reply, [flight] {
        flight->timedOut = true;
        if (flight->reply) flight->reply->abort();
    });
    flight->deadline->start(timeouts_.resource);

    QObject::connect(flight->reply, &QNetworkReply::finished, flight->reply, [flight, sent, done = std::move(done)] {
        QNetworkReply* reply = flight->reply;
        reply->deleteLater();
        if (flight->stopped) return;
        QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !flight->timedOut) {
            done(Reply{status.toInt(), reply->readAll(), sent});
            return;
        }
        // The transfer time-out aborts the reply as well; only the
        // caller's stop is a real cancellation, and it delivers nothing.
        bool timedOut = flight->timedOut || reply->error() == QNetworkReply::OperationCanceledError ||
                        reply->error() == QNetworkReply::TimeoutError;
        TransportError error{static_cast<int>(reply->error()), reply->errorString(), timedOut};
        if (timedOut) {
            error.code = QNetworkReply::TimeoutError;
            error.message = QStringLiteral("The request timed out.");
        }
        done(failure(error));
    });

    return [flight] {
        flight->stopped = true;
        if (flight->reply) flight->reply->abort();
    };
}

}  // namespace zantaro::service
