// The forwarded-ports table: one row per port of the forwarding range with
// its state, the proxy the core forwards to it (or keeps it for, when a saved
// forward waits for the port) and its online flag; and the
// popup's actions on it: copy one address or bind IP, copy every forwarded
// address, free one port or all, test every forwarded port, and sort.
//
// Freeing and testing never block the interface thread: the core's calls run
// in the background and their results come back to the main thread, where all
// of the model's state lives. Delays run on the kit's scheduler. Rows change
// in batches: test results, and the online turns the core reports, wait for
// the next redraw (at most every RedrawEverySeconds), which shows all of them
// at once, so a test of thousands of ports redraws a few times a second, not
// once a port.
#pragma once

#include "kit/base/kit_scheduler.h"
#include "kit/table/g_table_view_base_model.h"

#include "service/models/forward_models.h"

#include <QtQml/qqmlregistration.h>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zantaro::home {

namespace ProxyForwardColumns {
Q_NAMESPACE

enum class ProxyForwardEnum { localIp, port, status, bindIp, city, online, operate, copy };
Q_ENUM_NS(ProxyForwardEnum)
}  // namespace ProxyForwardColumns

using ProxyForwardEnum = ProxyForwardColumns::ProxyForwardEnum;

class ProxyForwardListViewModel : public kit::GTableViewBaseModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY testChanged)
    Q_PROPERTY(bool isTestDone READ isTestDone NOTIFY testChanged)
    // The Test button's progress: 0 idle, the share of ended tests (0..1)
    // while testing, 3 once every test ended.
    Q_PROPERTY(qreal testProgress READ testProgress NOTIFY testChanged)
    Q_PROPERTY(bool showCopySuccess READ showCopySuccess NOTIFY showCopySuccessChanged)
    Q_PROPERTY(int sortIndex READ sortIndexValue WRITE setSortIndexValue NOTIFY sortIndexChanged)
    // Which saved forwards wait for their port and who holds each; empty
    // when none waits.
    Q_PROPERTY(QString waitingNote READ waitingNote NOTIFY rowsChanged)

public:
    using Row = models::ProxyForwardItem;
    using Rows = std::vector<Row>;

    // How long the feedback of "Copy all" and of a finished test stays.
    static constexpr double CopyFeedbackSeconds = 3.0;
    static constexpr double TestDoneSeconds = 2.0;
    static constexpr double ReloadDelaySeconds = 0.1;
    static constexpr int64_t TestsPerBatch = 5;
    static constexpr double RedrawEverySeconds = 0.25;

    // Loads the rows at once.
    explicit ProxyForwardListViewModel(QObject* parent = nullptr);
    ~ProxyForwardListViewModel() override;

    void setScheduler(kit::KitScheduler& scheduler) { scheduler_ = &scheduler; }

    const Rows& listItemShow() const { return listItemShow_; }
    const Rows& listRawProxy() const { return listRawProxy_; }
    bool isTesting() const { return isTesting_; }
    bool isTestDone() const { return isTestDone_; }
    int testLen() const { return testLen_; }
    int firstIndex() const { return firstIndex_; }
    qreal testProgress() const;
    bool showCopySuccess() const { return showCopySuccess_; }
    const QString& waitingNote() const { return waitingNote_; }
    ProxyForwardEnum sortIndex() const { return sortIndex_; }
    int sortIndexValue() const { return static_cast<int>(sortIndex_); }
    void setSortIndexValue(int column);

    // --- the table
    QList<kit::GTableColumnModel> header() const override { return listHeader_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant item(int index) const override;

    // --- the popup's actions; `index` is the row's position as shown
    Q_INVOKABLE void markCopied();
    Q_INVOKABLE void copyAddress(int index);
    Q_INVOKABLE void copyBindIp(int index);
    Q_INVOKABLE void freePort(int index);
    Q_INVOKABLE void copyAll();
    Q_INVOKABLE void freeAllPorts();
    Q_INVOKABLE void testProxies();
    Q_INVOKABLE void loadForwardList();
    // The table's sort action after a header tap (the column as its case
    // name): records the state and the column, then sorts by the column when
    // it is sortable.
    Q_INVOKABLE void sortByHeader(const QVariant& column, zantaro::kit::SortStates::SortState state);

signals:
    void rowsChanged();
    void testChanged();
    void showCopySuccessChanged();
    void sortIndexChanged();

private:
    static bool sortsBy(ProxyForwardEnum column);
    // The loaded rows (port order) as the header asks: by the last sorted
    // column in the current direction, in port order when that column has
    // no key. Sorts and reloads alike end here.
    void showInSortOrder();
    void showRows(Rows rows);
    void updateRow(size_t position, const std::function<void(Row&)>& change);
    void setShowCopySuccess(bool shown);
    void setTestState(bool testing, bool done);
    // One test's result: its row stops waiting and shows the outcome, at
    // the next redraw. `forwarded` false: the port carries no forward (it is
    // free, or its saved forward waits), so there was nothing to test.
    void applyTestResult(int64_t port, bool forwarded, bool online);
    // The core turned a port online or offline: its row shows it at the
    // next redraw; nothing else of the list changed.
    void applyOnlineTurn(int64_t port, bool online);
    void redrawSoon();
    // Shows the row changes that wait, with one change of the table, and
    // the test's progress.
    void showPendingRows();
    // Reloads the forward list shortly, once for a burst of changes.
    void scheduleReload();
    void later(double seconds, std::function<void()> step);

    kit::KitScheduler* scheduler_ = &kit::KitScheduler::mainLoop();
    QList<kit::GTableColumnModel> listHeader_;
    Rows listItemShow_;
    Rows listRawProxy_;
    QString waitingNote_;
    ProxyForwardEnum sortIndex_ = ProxyForwardEnum::localIp;
    bool isTesting_ = false;
    bool isTestDone_ = false;
    bool showCopySuccess_ = false;
    int testLen_ = 0;
    int firstIndex_ = 0;
    int currentIndexInTesting_ = -1;
    // Ports whose rows wait for their result; a reload keeps them waiting.
    std::set<std::string> waitingPorts_;
    int testsTotal_ = 0;
    int testsEnded_ = 0;
    // Results of the test so far: ports that carry a forward, and of those
    // the ones found online.
    int testsForwarded_ = 0;
    int testsOnline_ = 0;
    // Row changes waiting for the next redraw, by port: the online state to
    // show, and whether a test's result ends the row's wait.
    struct RowChange {
        bool online = false;
        bool tested = false;
    };
    std::map<std::string, RowChange> pendingRows_;
    // Test results among them.
    int testsEndedPending_ = 0;
    bool redrawPending_ = false;
    // Tells a finished test's result apart from one of an earlier test.
    quint64 testGeneration_ = 0;
    // A reload is on its way: the changes (port updates, a rebuilt port
    // table) that come before it share it.
    bool reloadPending_ = false;
    // Raised when the popup closes and takes this model along: the test
    // batches not begun by then are not run.
    struct ClosedFlag {
        std::shared_ptr<std::atomic<bool>> raised = std::make_shared<std::atomic<bool>>(false);
        ~ClosedFlag() { raised->store(true); }
    } closed_;
};

}  // namespace zantaro::home
