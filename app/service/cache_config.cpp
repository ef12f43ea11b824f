/*
 * Keeps two kinds of files under the product folder: reply-cache records and snapshot files. A
 * cached reply is written as JSON, with the body in base64 under "data" and its absolute expiry in
 * seconds under "expried". Its file is named "cache/" plus the MD5 hex of the fully encoded URL.
 * readCachedReply returns a record whatever its expiry, so the caller judges freshness. Every name
 * is checked by isStoreName before any file is touched, and every failure means nothing stored or
 * nothing found.
 */
#include "service/cache_config.h"

#include "app_folders.h"
#include "private_file.h"
#include "service/service_host.h"

#include "service/models/md5_hex.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include <mutex>
#include <system_error>

namespace zantaro::service {
namespace {

// Allocated once and never freed, so the mutex and the clock slot stay usable even while statics
// are destroyed at exit.
std::mutex& clockMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<double()>& clockOverride() {
    static auto* clock = new std::function<double()>;
    return *clock;
}

// A request's address as a log line shows it: the device information some
// requests carry (the device's id and fingerprint) is left out.
QString urlForLog(const QString& url) {
    QUrl parsed(url);
    QUrlQuery query(parsed);
    // A URL without deviceInfo comes back as given; otherwise the key is kept with a placeholder,
    // so the line still shows that device information was sent.
    if (!query.hasQueryItem(QStringLiteral("deviceInfo"))) return url;
    query.removeAllQueryItems(QStringLiteral("deviceInfo"));
    query.addQueryItem(QStringLiteral("deviceInfo"), QStringLiteral("(not shown)"));
    parsed.setQuery(query);
    return parsed.toString();
}

// The same URL always gives the same file name, and the hex digest keeps slashes and query
// characters out of it.
QString cacheName(const QString& url) {
    return QStringLiteral("cache/") + QString::fromStdString(models::md5Hex(url.toStdString()));
}

// A name of the store: relative, inside the product folder.
bool isStoreName(const QString& name) {
    // Refuses an absolute name and any empty, "." or ".." part: "cache/ab" passes, while "../x",
    // "a//b" and "cache/" fail, so no path leaves the product folder.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return false;
    for (const auto& part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    }
    return true;
}

std::optional<CacheStringElement> decodeRecord(const std::string& text) {
    auto parsed = models::parseJson(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto data = parsed->find("data");
    auto expiry = parsed->find("expried");
    // A record with either field missing or of the wrong JSON type, or with bad base64 (decoding
    // aborts), reads the same as a missing file.
    if (data == parsed->end() || !data->is_string() || expiry == parsed->end() || !expiry->is_number()) {
        return std::nullopt;
    }
    auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(data->get<std::string>()),
                                                QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return std::nullopt;
    return CacheStringElement{*bytes, expiry->get<double>()};
}

}  // namespace

std::filesystem::path CacheConfig::productFolder() {
    return platform::dataFolder();
}

std::filesystem::path CacheConfig::cacheFilePath(const QString& url) {
    return productFolder() / cacheName(url).toStdString();
}

double CacheConfig::now() {
    {
        std::lock_guard lock(clockMutex());
        // The override is called while the lock is held, so setClockForTesting cannot swap it
        // mid-call.
        if (clockOverride()) return clockOverride()();
    }
    // Milliseconds become fractional seconds: 1500 ms reads as 1.5.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void CacheConfig::setClockForTesting(std::function<double()> clock) {
    std::lock_guard lock(clockMutex());
    clockOverride() = std::move(clock);
}

bool CacheConfig::hasCachedReply(const QString& url) {
    std::error_code ignored;
    // The error code is dropped, so an unreadable folder counts as a miss instead of throwing.
    return std::filesystem::is_regular_file(cacheFilePath(url), ignored);
}

std::optional<CacheStringElement> CacheConfig::readCachedReply(const QString& url) {
    auto text = loadFromFile(cacheName(url));
    if (!text) return std::nullopt;
    return decodeRecord(*text);
}

void CacheConfig::storeReply(const QString& url, const QByteArray& body, double expiry) {
    // A file-store trace, for whoever debugs: what the reply brought has a
    // line of its own where it changed something.
    debugLine(QStringLiteral("write cache ") + urlForLog(url));
    models::Json record;
    record["data"] = body.toBase64().toStdString();
    record["expried"] = expiry;
    saveToFile(models::dumpJson(record), cacheName(url));
}

void CacheConfig::cacheReply(const Reply& reply, double timeToLive) {
    if (!reply.request || reply.request->method != "GET") return;
    if (reply.status < 200 || reply.status > 299) return;
    // Expiry is absolute: with now() at 1000 and a timeToLive of 300, the record is fresh until
    // 1300.
    storeReply(reply.request->url.toString(QUrl::FullyEncoded), reply.body, now() + timeToLive);
}

Single<Reply> CacheConfig::cacheResponse(Reply reply, double timeToLive) {
    return Single<Reply>([reply = std::move(reply), timeToLive](const LifetimePtr&, Single<Reply>::Emit deliver) {
        // Storing happens when the chain is subscribed, before the reply is passed on unchanged.
        cacheReply(reply, timeToLive);
        deliver(reply);
    });
}

void CacheConfig::saveToFile(const std::string& json, const QString& name) {
    if (!isStoreName(name)) return;
    debugLine(QStringLiteral("[CacheConfig] save data to file ") + name + QStringLiteral(" success"));
    platform::ensurePrivateFolder(productFolder());
    auto path = productFolder() / name.toStdString();
    // For "cache/..." names the subfolder differs from the product folder and is made private as
    // well.
    if (path.parent_path() != productFolder()) platform::ensurePrivateFolder(path.parent_path());
    platform::writePrivateFile(path, json);
}

std::optional<std::string> CacheConfig::loadFromFile(const QString& name) {
    if (!isStoreName(name)) return std::nullopt;
    auto path = productFolder() / name.toStdString();
    debugLine(QStringLiteral("[CacheConfig] ") + QString::fromStdString(path.string()));
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return std::nullopt;
    debugLine(QStringLiteral("[CacheConfig] load config from cache"));
    auto text = platform::readWholeFile(path);
    if (!text) return std::nullopt;
    debugLine(QStringLiteral("[CacheConfig] load done"));
    return text;
}

void CacheConfig::removeFile(const QString& name) {
    if (!isStoreName(name)) return;
    std::error_code ignored;
    // A missing file makes remove return false through the error code, without throwing.
    std::filesystem::remove(productFolder() / name.toStdString(), ignored);
}

}  // namespace zantaro::service
