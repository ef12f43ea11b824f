/*
 * Builds the table of the proxies one request handed out, from the rows it is given. The
 * constructor keeps those rows twice: once as given and once as the shown list. `item` turns a
 * shown row into its four display texts. A tap on a column goes through the base model's handling,
 * then `sortByColumn`, which rebuilds the shown list from the untouched copy.
 */
#include "api/api_history_detail_view_model.h"

#include "api/api_strings.h"
#include "kit/base/assign_if_changed.h"
#include "shell/base/displayed_text.h"

#include <functional>

namespace zantaro::api {
namespace {

using Detail = models::ProxyHistoryDetail;

// The service's words for a proxy: they show as outside text does.
QString shown(const std::optional<std::string>& field) {
    // Both an absent field and an empty string read as `ApiStrings::missing()`; only a non-empty
    // field passes through `displayedOutsideText`.
    return field && !field->empty() ? shell::displayedOutsideText(std::string_view(*field)) : ApiStrings::missing();
}

// The field a column shows; none for a column that sorts nothing.
std::function<const std::optional<std::string>&(const Detail&)> fieldOf(const QString& column) {
    // Each getter returns a reference into the row, so sorting reads the field without copying it.
    if (column == u"publicIp") return [](const Detail& row) -> const auto& { return row.publicIp; };
    if (column == u"city") return [](const Detail& row) -> const auto& { return row.city; };
    if (column == u"region") return [](const Detail& row) -> const auto& { return row.region; };
    // The record's own id is not the proxy's: a missing proxy id stays missing.
    if (column == u"proxyId") return [](const Detail& row) -> const auto& { return row.proxyId; };
    // An unknown column gets an empty function, which `sortByColumn` takes as "leave the rows as
    // they are".
    return {};
}

}  // namespace

// Members initialise in declaration order, and `listItemShow_` is declared before `listRawProxy_`,
// so the copy is made before `proxies` is moved out.
ApiHistoryDetailViewModel::ApiHistoryDetailViewModel(std::vector<models::ProxyHistoryDetail> proxies, QObject* parent)
    : GTableViewBaseModel(parent), listItemShow_(proxies), listRawProxy_(std::move(proxies)) {}

QList<kit::GTableColumnModel> ApiHistoryDetailViewModel::header() const {
    auto column = [](const char* title, qreal share, const char* value) {
        kit::GTableColumnModel model;
        model.title = QString::fromLatin1(title);
        model.widthPersent = share;
        model.column = QString::fromLatin1(value);
        return model;
    };
    return {column("Public IP", 0.28, "publicIp"), column("City", 0.24, "city"), column("Region", 0.24, "region"),
            column("Proxy ID", 0.24, "proxyId")};
}

int ApiHistoryDetailViewModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has children; any valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(listItemShow_.size());
}

QVariant ApiHistoryDetailViewModel::item(int index) const {
    // An index outside the shown rows gives an invalid QVariant, not an empty map.
    if (index < 0 || index >= rowCount()) return {};
    const Detail& row = listItemShow_[static_cast<size_t>(index)];
    // A proxy's public IP is never made up: without one it reads as missing.
    return QVariantMap{{QStringLiteral("publicIp"), shown(row.publicIp)},
                       {QStringLiteral("city"), shown(row.city)},
                       {QStringLiteral("region"), shown(row.region)},
                       {QStringLiteral("proxyId"), shown(row.proxyId)}};
}

void ApiHistoryDetailViewModel::onTapSort(const QVariant& column) {
    GTableViewBaseModel::onTapSort(column);
    sortByColumn(column.toString());
}

void ApiHistoryDetailViewModel::sortByColumn(const QString& column) {
    // The sort index is stored and signalled even for a column with no field, before the early
    // return below.
    if (kit::assignIfChanged(sortIndex_, column)) emit sortIndexChanged();
    const auto field = fieldOf(column);
    if (!field) return;
    beginResetModel();
    // A row whose field is absent sorts by an empty string, the same as a row whose field is
    // empty.
    listItemShow_ = inSortOrder(listRawProxy_, [&field](const Detail& row) {
        const auto& value = field(row);
        return value ? *value : std::string();
    });
    endResetModel();
}

}  // namespace zantaro::api
