/*
 * Turns a ServiceError into three texts: a record for logs that names the alternative and its
 * fields, a short phrase in words, and what the user reads. Each function visits the variant with
 * a local struct that has one overload per alternative, so a new alternative in ServiceError stops
 * compiling until every visitor handles it. userText takes its generic texts from the installed
 * host through fallbackText, so with no host installed those come back empty.
 */
#include "service/service_error.h"

#include "service/service_host.h"

namespace zantaro::service {

QString describe(const ServiceError& error) {
    struct Describe {
        QString operator()(models::TokenError token) const {
            // Any value other than notSignin prints as tokenExpired.
            return token == models::TokenError::notSignin ? QStringLiteral("TokenError.notSignin")
                                                          : QStringLiteral("TokenError.tokenExpired");
        }
        QString operator()(const models::ResponseError& response) const {
            // An absent status code prints as "nil"; status 400, message "Wrong password" and an
            // empty error give "ResponseError(statusCode: 400, message: Wrong password, error: )".
            return QStringLiteral("ResponseError(statusCode: %1, message: %2, error: %3)")
                .arg(response.statusCode ? QString::number(*response.statusCode) : QStringLiteral("nil"),
                     QString::fromStdString(response.message), QString::fromStdString(response.error));
        }
        QString operator()(const TransportError& transport) const {
            // The chained arg calls fill %1, %2 and %3 in turn; code 5, timed out, message
            // "Operation canceled" gives "TransportError(5, timed out: Operation canceled)", and
            // without the time-out the %2 part is empty.
            return QStringLiteral("TransportError(%1%2: %3)")
                .arg(transport.code)
                .arg(transport.timedOut ? QStringLiteral(", timed out") : QString())
                .arg(transport.message);
        }
        QString operator()(const models::JsonParseError& parse) const {
            return QStringLiteral("JsonParseError(%1)").arg(QString::fromStdString(parse.message));
        }
    };
    return std::visit(Describe{}, error);
}

QString inWords(const ServiceError& error) {
    struct Words {
        QString operator()(models::TokenError token) const {
            return token == models::TokenError::notSignin ? QStringLiteral("nobody is signed in")
                                                          : QStringLiteral("the session expired");
        }
        QString operator()(const models::ResponseError& response) const {
            // The message wins over the error field; when both are empty the bare phrase stands
            // alone.
            const std::string& reason = response.message.empty() ? response.error : response.message;
            QString text = QStringLiteral("the service refused it");
            if (!reason.empty()) text += QStringLiteral(": ") + QString::fromStdString(reason);
            // An empty message, error "Wrong password" and status 400 give "the service refused
            // it: Wrong password (400)".
            if (response.statusCode) text += QStringLiteral(" (%1)").arg(*response.statusCode);
            return text;
        }
        QString operator()(const TransportError& transport) const {
            // A time-out drops the transport's own message.
            if (transport.timedOut) return QStringLiteral("the service did not answer in time");
            return QStringLiteral("the service could not be reached: ") + transport.message;
        }
        QString operator()(const models::JsonParseError& parse) const {
            return QStringLiteral("the service's reply could not be read: ") + QString::fromStdString(parse.message);
        }
    };
    return std::visit(Words{}, error);
}

QString userText(const ServiceError& error) {
    struct Text {
        // Both token errors, not signed in and expired alike, read as the session-expired text.
        QString operator()(models::TokenError) const { return fallbackText(FallbackText::sessionExpired); }
        QString operator()(const models::ResponseError& response) const {
            // Only the message field reaches the user; the error field is never shown, unlike in
            // inWords.
            if (!response.message.empty()) return QString::fromStdString(response.message);
            return fallbackText(FallbackText::somethingWentWrong);
        }
        QString operator()(const TransportError& transport) const {
            return transport.timedOut ? QStringLiteral("The service did not answer in time.")
                                      : QStringLiteral("The service could not be reached.");
        }
        QString operator()(const models::JsonParseError&) const {
            return fallbackText(FallbackText::somethingWentWrong);
        }
    };
    return std::visit(Text{}, error);
}

}  // namespace zantaro::service
