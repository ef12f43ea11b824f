// How a service request can fail: the service refused the token, answered
// with an error, the transport failed, or a reply's JSON did not parse.
#pragma once

#include "service/models/reply_envelope.h"

#include <QString>

#include <variant>

namespace zantaro::service {

// No reply came: connection failure, time-out or cancellation.
struct TransportError {
    int code = 0;  // QNetworkReply::NetworkError
    QString message;
    bool timedOut = false;
};

using ServiceError = std::variant<models::TokenError, models::ResponseError, TransportError, models::JsonParseError>;

// One line for logs; never carries a token.
QString describe(const ServiceError& error);

// One short line in words for the terminal, never a record: "the service
// refused it: Wrong password (400)", "the service could not be reached:
// Connection refused".
QString inWords(const ServiceError& error);

// What the user reads of it: the service's own message, or a short text of
// ours for the kind of failure; never the record itself.
QString userText(const ServiceError& error);

}  // namespace zantaro::service
