/*
 * Loads the favourites, keeps their notes current from "onUpdateFavoriteNote", and removes
 * favourites at once, before the service answers. A removal takes the row out of the raw rows and
 * sends the request. On a refusal or a failure, removalRefused puts the row back where the
 * service's reply had it, using a uuid-to-place map noted at the first removal after each fetch.
 * Each request generation is captured when a request starts, and isCurrent later decides whether a
 * late refusal may still touch the rows.
 */
#include "lists/proxy_favorite_view_model.h"

#include "lists/forward_merge.h"
#include "lists/proxy_row_variant.h"
#include "service/api_service_manager.h"
#include "service/reply_decoding.h"
#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/l10n.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"

#include <QPointer>

#include <algorithm>

namespace zantaro::lists {

namespace {

QString proxyModelKey() {
    return QString::fromLatin1(shell::notification::key::proxyModel);
}

}  // namespace

ProxyFavoriteViewModel::ProxyFavoriteViewModel(QObject* parent)
    : ProxyTableViewModel(models::ProxyListKind::favorites, parent) {
    shell::AppEvents::shared().observe(QString::fromLatin1(shell::notification::onUpdateFavoriteNote), this,
                                       [this](const QVariantMap& info) {
                                           const QVariant proxy = info.value(proxyModelKey());
                                           // Only a payload holding a ProxyModel under the
                                           // proxy-model key is applied; anything else is ignored.
                                           if (proxy.metaType() != QMetaType::fromType<ProxyModel>()) return;
                                           updateNote(proxy.value<ProxyModel>());
                                       });
}

ProxyFavoriteViewModel::~ProxyFavoriteViewModel() {
    shell::console::debugLine(QStringLiteral("[DEBUG-OJB]REMOVE ProxyFavoriteViewModel"));
}

void ProxyFavoriteViewModel::fetchList() {
    fetchRows(service::APIService::getListFavorite(buildRequest(false, RequestLimit)), [](Rows rows) {
        // Every row of the reply is marked starred before it is shown.
        for (auto& row : rows) row.isFavorite = true;
        return rows;
    });
}

void ProxyFavoriteViewModel::updateNote(const ProxyModel& proxy) {
    Rows raw = listRawProxy();
    for (auto& row : raw) {
        // sameId decides the match, so every row with the proxy's id takes the note.
        if (sameId(row.id, proxy.id)) row.note = proxy.note;
    }
    setRows(std::move(raw));
}

void ProxyFavoriteViewModel::removeFavorite(int index) {
    // An index outside the shown rows does nothing.
    if (index < 0 || index >= rowCount()) return;
    // The row is copied before setRows replaces the arrays it came from.
    const ProxyModel row = listProxy()[static_cast<size_t>(index)];
    Rows raw = listRawProxy();
    // The shown row is a copy of one raw row: the same one leaves both arrays,
    // even when another row has the same id.
    auto found = std::find_if(raw.begin(), raw.end(),
                              [&](const ProxyModel& other) { return sameId(other.id, row.id) && other.uuid == row.uuid; });
    // When the shown row is no longer among the raw rows, nothing is removed and no request is
    // sent.
    if (found == raw.end()) return;
    // Must come before the erase, so that the map still holds the removed row's place.
    notePlacesOfThisReply(*found);
    raw.erase(found);
    setRows(std::move(raw));

    // A row without an id sends an empty id.
    const QString proxyId = QString::fromStdString(row.id.value_or(""));
    shell::console::printLine(QStringLiteral("proxyId: ") + proxyId);
    // The generation and a guarded pointer travel with the reply: a reply after destruction is
    // dropped, and a refusal after a newer fetch leaves the rows alone.
    const quint64 generation = currentRequest();
    QPointer<ProxyFavoriteViewModel> self(this);
    service::APIServiceManager::shared()
        .request(service::APIService::removeFavorite(proxyId))
        .map(service::decodeWith(models::decodeEmptyData))
        .subscribe([self, row, generation](service::Outcome<models::ResponseEmptyData> reply) {
            if (!self) return;
            if (!reply) {
                shell::console::printRequestError(reply.error());
                // A failed request passes an empty message, so the generic error toast shows.
                return self->removalRefused(row, generation, {});
            }
            shell::console::debugLine(QStringLiteral("response: ") +
                                      (reply->success ? QStringLiteral("true") : QStringLiteral("false")));
            // On success nothing more happens; the row stays removed.
            if (!reply->success) self->removalRefused(row, generation, QString::fromStdString(reply->message));
        });
}

void ProxyFavoriteViewModel::notePlacesOfThisReply(const ProxyModel& removed) {
    // Noted at the reply's first removal, while every row is still there.
    if (placesGeneration_ == currentRequest() && servicePlaces_.count(removed.uuid)) return;
    placesGeneration_ = currentRequest();
    servicePlaces_.clear();
    const Rows& raw = listRawProxy();
    for (size_t place = 0; place < raw.size(); ++place) servicePlaces_[raw[place].uuid] = place;
}

void ProxyFavoriteViewModel::removalRefused(const ProxyModel& row, quint64 generation, const QString& message) {
    // The toast shows even when the reply is stale.
    shell::showToast(message.isEmpty() ? shell::L10n::Global::errorOccurred() : message, kit::AppAlertType::Error);
    // Rows fetched since came from the service and already say the truth.
    if (!isCurrent(generation)) return;
    const auto placeOf = [this](const ProxyModel& proxy) {
        const auto found = servicePlaces_.find(proxy.uuid);
        // A row the map does not know gets the map's size, a place after every known row.
        return found == servicePlaces_.end() ? servicePlaces_.size() : found->second;
    };
    Rows raw = listRawProxy();
    const size_t place = placeOf(row);
    // The row goes before the first row with a later place: raw rows A, C (places 0, 2) and B at 1
    // give A, B, C; with C also gone, B is appended after A.
    const auto before = std::find_if(raw.begin(), raw.end(), [&](const ProxyModel& other) { return placeOf(other) > place; });
    raw.insert(before, row);
    setRows(std::move(raw));
}

void ProxyFavoriteViewModel::showEditNote(const ProxyModel& proxy) {
    // Posts the proxy under the proxy-model key for whoever observes "onShowEditNote".
    shell::AppEvents::shared().post(QString::fromLatin1(shell::notification::onShowEditNote),
                                    {{proxyModelKey(), QVariant::fromValue(proxy)}});
}

void ProxyFavoriteViewModel::showEditNote(int index) {
    // An index outside the shown rows does nothing.
    if (index < 0 || index >= rowCount()) return;
    showEditNote(listProxy()[static_cast<size_t>(index)]);
}

}  // namespace zantaro::lists
