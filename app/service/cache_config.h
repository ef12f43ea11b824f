// The application's small file store under the data folder: cached replies
// of GET requests ("cache/" + the MD5 of the URL, each with its expiry) and
// JSON snapshots that outlive a restart or a failed request (the user, the
// version reply, the plan list, the pending refund errors). Files are 0600,
// written whole; every failure is silent: nothing stored, nothing found.
#pragma once

#include "service/service_reply.h"
#include "service/single.h"

#include "service/models/account_models.h"
#include "service/models/app_info_models.h"
#include "service/models/json_reader.h"
#include "service/models/json_writer.h"
#include "service/models/proxy_models.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zantaro::service {

// One cached reply: the body as received and its expiry (seconds since 1970).
struct CacheStringElement {
    QByteArray data;
    double expried = 0;  // spelled as the file format spells it
};

class CacheConfig {
public:
    // The time-to-live the screens give the replies they cache.
    static constexpr double DefaultTimeToLive = 300;

    // $XDG_DATA_HOME/Zantaro.
    static std::filesystem::path productFolder();
    static std::filesystem::path cacheFilePath(const QString& url);

    // Seconds since 1970; tests put a clock of their own in its place.
    static double now();
    static void setClockForTesting(std::function<double()> clock);

    // --- reply cache
    // Whether a record file exists for the URL (the cheap test before a read).
    static bool hasCachedReply(const QString& url);
    // The stored record of the URL, whatever its expiry.
    static std::optional<CacheStringElement> readCachedReply(const QString& url);
    static void storeReply(const QString& url, const QByteArray& body, double expiry);
    // The store step: keeps a GET reply of status 2xx for `timeToLive`
    // seconds. Replies from the cache (no request), POST replies and every
    // other status are never stored, so an error is never served as if fresh.
    static void cacheReply(const Reply& reply, double timeToLive);
    // The same as a step of a chain: yields the reply unchanged.
    static Single<Reply> cacheResponse(Reply reply, double timeToLive);

    // --- snapshots: a record as the JSON text of a file of the product folder
    // Deletes a file of the product folder; a missing file is no failure.
    static void removeFile(const QString& name);

    // Writes the JSON text to a file of the product folder ("cache/..."
    // allowed). Its line is a debug line: a write is no event.
    static void saveToFile(const std::string& json, const QString& name);
    // The file's text, or nothing.
    static std::optional<std::string> loadFromFile(const QString& name);

    // A record under a file name of saved_names.h; one that does not decode
    // loads as nothing.
    template <class T>
    static void saveValue(const T& value, const QString& name) {
        saveToFile(models::encodeJsonText(value), name);
    }
    template <class T>
    static std::optional<T> loadValue(const QString& name) {
        auto text = loadFromFile(name);
        if (!text) return std::nullopt;
        return models::decodeJsonText<T>(*text).toOptional();
    }
};

}  // namespace zantaro::service
