/*
 * Shows the local API's request log as a sortable table. `loadHistory` reads and decodes the log
 * file on a short-job thread and hands the result to the main thread. There, `applyLog` stores the
 * rows in `listRawProxy_` and `showInSortOrder` fills `listItemShow_`, the rows shown, in the
 * order of the last chosen column. Selecting a row that has proxies builds a detail table of them.
 * Clearing asks the core to clean its history and then reads the log again.
 */
#include "api/api_history_view_model.h"

#include "api/api_strings.h"
#include "kit/base/assign_if_changed.h"

#include "app_folders.h"
#include "shell/base/console.h"
#include "shell/base/displayed_text.h"
#include "shell/base/main_thread.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/state/global_app_states.h"
#include "threads/executors.h"

#include <QFile>
#include <QPointer>

namespace zantaro::api {
namespace {

using Row = models::ProxyApiHistory;

// A record's text came from a script's request or a file on disk: it shows
// as outside text does.
QString text(const std::optional<std::string>& field) {
    // Unlike the detail table, an empty string shows as it is; only an absent field reads as
    // missing.
    return field ? shell::displayedOutsideText(std::string_view(*field)) : ApiStrings::missing();
}

// The whole log, read and decoded where it is called (off the interface
// thread). A missing or unreadable file gives no rows, and says why.
models::HistoryLog readLog(const QString& path) {
    QFile file(path);
    // On an open failure, the path and Qt's error text are printed and an empty log is returned,
    // so `applyLog` replaces the old rows with none.
    if (!file.open(QIODevice::ReadOnly)) {
        shell::console::printLine(QStringLiteral("API history: ") + path + QStringLiteral(": ") + file.errorString());
        return {};
    }
    const QByteArray content = file.readAll();
    // The view points into `content`, so it is valid only within this call, while the decode runs.
    return models::decodeHistoryLog(std::string_view(content.constData(), static_cast<size_t>(content.size())));
}

}  // namespace

// The default path goes through the same constructor, so it loads the same way.
ApiHistoryViewModel::ApiHistoryViewModel(QObject* parent) : ApiHistoryViewModel(defaultLogPath(), parent) {}

ApiHistoryViewModel::ApiHistoryViewModel(const QString& logPath, QObject* parent)
    : GTableViewBaseModel(parent), logPath_(logPath) {
    // A read starts during construction, so `isLoading` is already true once the constructor
    // returns.
    loadHistory();
}

QString ApiHistoryViewModel::defaultLogPath() {
    // The core writes its log beside its data file.
    return QString::fromStdString((platform::dataFolder() / "zantaro_history.log").string());
}

QList<kit::GTableColumnModel> ApiHistoryViewModel::header() const {
    auto column = [](const char* title, qreal share, const char* value, bool hidden = false) {
        kit::GTableColumnModel model;
        model.title = QString::fromLatin1(title);
        model.widthPersent = share;
        model.isHidenSort = hidden;
        model.column = QString::fromLatin1(value);
        return model;
    };
    // Sorting is hidden for the Action column, and `sortsBy` does not accept "action" either.
    return {column("Status", 0.10, "state"),          column("Method", 0.11, "method"),
            column("Url", 0.37, "url"),               column("Proxies", 0.12, "proxies"),
            column("Request Time", 0.20, "requestTime"), column("Action", 0.10, "action", true)};
}

int ApiHistoryViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(listItemShow_.size());
}

QVariant ApiHistoryViewModel::item(int index) const {
    if (index < 0 || index >= rowCount()) return {};
    const Row& row = listItemShow_[static_cast<size_t>(index)];
    return QVariantMap{
        {QStringLiteral("method"), text(row.method)},
        {QStringLiteral("isGet"), row.method == std::optional<std::string>("GET")},
        {QStringLiteral("url"), text(row.url)},
        {QStringLiteral("state"), row.state ? QString::number(*row.state) : ApiStrings::missing()},
        {QStringLiteral("isOk"), row.state == std::optional<int64_t>(200)},
        {QStringLiteral("requestTime"), text(row.requestTime)},
        {QStringLiteral("proxies"), row.proxies ? QString::number(row.proxies->size()) : ApiStrings::missing()},
        {QStringLiteral("hasProxies"), row.proxies && !row.proxies->empty()},
    };
}

void ApiHistoryViewModel::onTapSort(const QVariant& column) {
    GTableViewBaseModel::onTapSort(column);
    sortByColumn(column.toString());
}

void ApiHistoryViewModel::setIsShowDetail(bool shown) {
    if (kit::assignIfChanged(isShowDetail_, shown)) emit isShowDetailChanged();
}

void ApiHistoryViewModel::setIsLoading(bool loading) {
    if (kit::assignIfChanged(isLoading_, loading)) emit isLoadingChanged();
}

void ApiHistoryViewModel::loadHistory() {
    // Only the newest read shows: an older one that ends later is dropped.
    const quint64 generation = ++loadGeneration_;
    setIsLoading(true);
    QPointer<ApiHistoryViewModel> self(this);
    // The job captures the path by value and the model only through a QPointer. The decoded log
    // moves to the main thread inside a shared_ptr, so the posted lambda can be copied.
    executors::shortJobs().start([self, generation, path = logPath_] {
        auto log = std::make_shared<models::HistoryLog>(readLog(path));
        shell::runOnMainThread([self, generation, log] {
            // The result is dropped if the model is gone or a newer `loadHistory` has raised the
            // generation since. In that case `isLoading` stays true until the newer read applies.
            if (!self || generation != self->loadGeneration_) return;
            self->applyLog(std::move(*log));
        });
    });
}

void ApiHistoryViewModel::applyLog(models::HistoryLog log) {
    // Lines the decoder skipped are printed to the console, not shown in the table.
    for (const auto& reason : log.skipped) shell::console::printLine(QString::fromStdString(reason));
    listRawProxy_ = std::move(log.rows);
    // A read after "Clear" keeps the order the user chose.
    showInSortOrder();
    setIsLoading(false);
    emit loaded();
}

void ApiHistoryViewModel::showRows(std::vector<models::ProxyApiHistory> rows) {
    // Every change of the shown rows is a full model reset.
    beginResetModel();
    listItemShow_ = std::move(rows);
    endResetModel();
}

void ApiHistoryViewModel::sortByColumn(const QString& column) {
    // "action" is stored as the sort index too. After a reload, such an index shows the log in
    // file order, since `showInSortOrder` falls through to its last branch.
    if (kit::assignIfChanged(sortIndex_, column)) emit sortIndexChanged();
    // "action" leaves the rows in the order shown.
    if (sortsBy(column)) showInSortOrder();
}

bool ApiHistoryViewModel::sortsBy(const QString& column) {
    return column == u"requestTime" || column == u"method" || column == u"url" || column == u"state" ||
           column == u"proxies";
}

void ApiHistoryViewModel::showInSortOrder() {
    auto text = [](const std::optional<std::string>& field) { return field.value_or(std::string()); };
    const QString& column = sortIndex_;
    if (column == u"requestTime") {
        showRows(inSortOrder(listRawProxy_, [&](const Row& row) { return text(row.requestTime); }));
    } else if (column == u"method") {
        showRows(inSortOrder(listRawProxy_, [&](const Row& row) { return text(row.method); }));
    } else if (column == u"url") {
        showRows(inSortOrder(listRawProxy_, [&](const Row& row) { return text(row.url); }));
    } else if (column == u"state") {
        // An absent state sorts as 0 and an absent proxy list as 0 proxies, so these rows fall in
        // with zero values.
        showRows(inSortOrder(listRawProxy_, [](const Row& row) { return row.state.value_or(0); }));
    } else if (column == u"proxies") {
        showRows(inSortOrder(listRawProxy_, [](const Row& row) { return row.proxies ? row.proxies->size() : 0; }));
    } else {
        // With no column chosen yet (an empty sort index) or any unsorted column, the rows show in
        // the log's own order.
        showRows(listRawProxy_);
    }
}

void ApiHistoryViewModel::selectRow(int index) {
    if (index < 0 || index >= rowCount()) return;
    const Row& row = listItemShow_[static_cast<size_t>(index)];
    if (!row.proxies || row.proxies->empty()) return;
    // Any previous detail table is deleted on return to the event loop rather than at once. The
    // new one copies the row's proxies and has this model as its parent.
    if (detail_) detail_->deleteLater();
    detail_ = new ApiHistoryDetailViewModel(*row.proxies, this);
    // The flag is set directly and signalled even when it was already true, so each selection
    // notifies the view.
    isShowDetail_ = true;
    emit isShowDetailChanged();
}

void ApiHistoryViewModel::clearHistory() {
    // The window's loading indicator stays on while the core cleans its history. The callback
    // turns it off even if this model is gone; only a live model reads the log again.
    shell::GlobalAppStates::shared().setIsShowLoading(true);
    QPointer<ApiHistoryViewModel> self(this);
    shell::SZantaroCore::shared().cleanHistoryInBackground([self] {
        shell::GlobalAppStates::shared().setIsShowLoading(false);
        if (self) self->loadHistory();
    });
}

}  // namespace zantaro::api
