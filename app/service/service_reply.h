// One reply of the service as the request pipeline passes it on.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <optional>
#include <string_view>

namespace zantaro::service {

struct SentRequest {
    QByteArray method;  // "GET" or "POST"
    QUrl url;
};

struct Reply {
    int status = 0;
    QByteArray body;
    // The request that produced it; absent for a reply read from the cache.
    std::optional<SentRequest> request;

    std::string_view bodyView() const { return {body.constData(), static_cast<size_t>(body.size())}; }
};

}  // namespace zantaro::service
