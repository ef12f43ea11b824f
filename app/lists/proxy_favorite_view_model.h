// The favourites: the proxies the account starred, each with the user's note.
// A removal shows at once and is undone when the service does not take it;
// notes are edited in the main window's note popup and come back through
// "onUpdateFavoriteNote". Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "lists/proxy_table_view_model.h"

#include <map>

namespace zantaro::lists {

class ProxyFavoriteViewModel : public ProxyTableViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window model makes the lists")

public:
    static constexpr int64_t RequestLimit = 33;

    explicit ProxyFavoriteViewModel(QObject* parent = nullptr);
    ~ProxyFavoriteViewModel() override;

    // Asks the service for the favourites; every row shows as starred.
    // Ignored while a fetch runs.
    Q_INVOKABLE void fetchList();
    // Every row with the proxy's id takes its note (the note is already
    // stored with the service).
    void updateNote(const ProxyModel& proxy);
    // Takes the row at `index` of the shown rows out of both row arrays and
    // asks the service to unstar it; a refusal or a failure puts it back.
    Q_INVOKABLE void removeFavorite(int index);
    // Asks the main window to open its note popup for `proxy`.
    void showEditNote(const ProxyModel& proxy);
    // The same for the row at `index` of the shown rows.
    Q_INVOKABLE void showEditNote(int index);

private:
    void removalRefused(const ProxyModel& row, quint64 generation, const QString& message);
    // Each row's place in the reply the rows came from, by row identity, so
    // that a row put back goes where the service had it, whatever else was
    // removed or put back meanwhile.
    void notePlacesOfThisReply(const ProxyModel& removed);

    std::map<models::Uuid, size_t> servicePlaces_;
    quint64 placesGeneration_ = 0;
};

}  // namespace zantaro::lists
