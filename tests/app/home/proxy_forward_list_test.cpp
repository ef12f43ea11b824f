// The forwarded-ports table without a window: rows from the range, the
// core's forward list and the port table; sorting; copying to an offscreen
// clipboard; freeing; and port tests in batches, against the recording fake
// core.
#include "app/kit/manual_scheduler.h"
#include "app/shell/app_fixture.h"
#include "kit/base/kit_console.h"
#include "shell/base/notification_names.h"
#include "shell/core_link/packet_payloads.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"

#include "home/proxy_forward_list_view_model.h"

#include "support/process_environment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaEnum>

#include <algorithm>
#include <memory>
#include <set>

namespace zantaro::home {
namespace {

using models::PortState;
using test::FakeCore;
namespace settings = shell::settings;

std::string record(int64_t port, const std::string& address, const std::string& ip, const std::string& city,
                   bool online) {
    return "{\"index\":" + std::to_string(port) + ",\"address\":\"" + address + "\",\"public_ip\":\"" + ip +
           "\",\"city\":\"" + city + "\",\"is_online\":" + (online ? "true" : "false") + "}";
}

// Fixture for the table tests: helpers set the fake core's port table and build models whose
// timers run on the manual clock, so every delay in a test passes only when the test advances that
// clock.
class ForwardListTest : public test::AppTest {
protected:
    // The port table as the core reports it: `used` ports run an instance,
    // `busy` ones are held by another program.
    void portTable(const std::vector<int64_t>& used, const std::vector<int64_t>& busy = {}) {
        // Only the listed ports change; ports set in an earlier call keep their state in the fake
        // core, so callers that need a port stopped set it themselves first.
        for (auto port : used) FakeCore::instance().setInstanceRunning(port, true);
        for (auto port : busy) FakeCore::instance().setPortFree(port, false);
        bool done = false;
        // The check runs in the background and reports through the callback; waiting here makes
        // the new table visible to a model built or reloaded afterwards. The ASSERT in this void
        // helper only ends this helper, not the calling test.
        shell::SZantaroState::shared().checkPorts([&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }

    // The scheduler is set right after construction, so the model's redraw, reload and
    // copy-success timers all run on `clock`; the tests read rows straight after this returns.
    std::unique_ptr<ProxyForwardListViewModel> makeModel() {
        auto model = std::make_unique<ProxyForwardListViewModel>();
        model->setScheduler(clock);
        return model;
    }

    // Port text of each shown row in display order; a row without a port reads "?" so it fails the
    // comparison instead of throwing.
    static std::vector<std::string> ports(const ProxyForwardListViewModel& model) {
        std::vector<std::string> shown;
        for (const auto& row : model.listItemShow()) shown.push_back(row.port.value_or("?"));
        return shown;
    }

    // Reads the offscreen platform's clipboard that main selects.
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

    // Time for the model passes only through advanceMs, which makes the 100 ms, 250 ms and 3000 ms
    // steps below exact.
    kit::testing::ManualScheduler clock;
};

TEST_F(ForwardListTest, DefaultRangeShowsEveryPortWithItsState) {
    portTable({}, {60005});
    auto model = makeModel();
    ASSERT_EQ(model->rowCount(), 20);
    for (int i = 0; i < 20; ++i) {
        const auto& row = model->listItemShow()[i];
        EXPECT_EQ(row.port, std::to_string(60000 + i));
        EXPECT_EQ(row.localIp, "127.0.0.1");
        EXPECT_EQ(row.status, i == 5 ? PortState::unavailable : PortState::free);
        // A row without a forward record has no bind address, city, online flag or loading flag.
        EXPECT_FALSE(row.bindIp || row.city || row.isOnline || row.isLoading);
    }
    EXPECT_EQ(model->testLen(), 0);
    // With no sort chosen, the shown rows are the loaded rows in the same order.
    EXPECT_EQ(model->listRawProxy(), model->listItemShow());
    // Indexes past either end give an invalid QVariant rather than a row.
    EXPECT_FALSE(model->item(20).isValid());
    EXPECT_FALSE(model->item(-1).isValid());
    // The map for a row carries a display title of its state beside the raw fields.
    EXPECT_EQ(model->item(5).toMap().value(QStringLiteral("statusTitle")).toString(), QStringLiteral("Unavailable"));

    // With no forwarded row there is nothing to test, so no test starts and the core is never
    // asked.
    model->testProxies();  // nothing is forwarded
    EXPECT_FALSE(model->isTesting());
    EXPECT_EQ(callCount("TestHost"), 0u);

    // Stored zeros and an empty address format read as the defaults too.
    settings::write(settings::startPort, 0);
    settings::write(settings::limitPort, 0);
    settings::write(settings::ipFormat, QString());
    auto stored = makeModel();
    ASSERT_EQ(stored->rowCount(), 20);
    EXPECT_EQ(stored->listItemShow().front().port, "60000");
    EXPECT_EQ(stored->listItemShow().back().port, "60019");
    EXPECT_EQ(stored->listItemShow().front().localIp, "127.0.0.1");
}

TEST_F(ForwardListTest, ForwardRecordsFillTheirRows) {
    struct Case {
        std::string address;
        std::string localIp;
    };
    for (const auto& c : {Case{":60001", "127.0.0.1"}, Case{"0.0.0.0:60001", "0.0.0.0"}}) {
        SCOPED_TRACE(c.address);
        FakeCore::instance().setForwardList("[" + record(60001, c.address, "203.0.113.7", "Lyon", true) + "]");
        auto model = makeModel();
        const auto& row = model->listItemShow()[1];
        EXPECT_EQ(row.localIp, c.localIp);
        EXPECT_EQ(row.bindIp, "203.0.113.7");
        EXPECT_EQ(row.city, "Lyon");
        EXPECT_TRUE(row.isOnline);
        // testLen counts forward records and firstIndex is the row of the first forwarded port:
        // 60001 is row 1 of the range.
        EXPECT_EQ(model->testLen(), 1);
        EXPECT_EQ(model->firstIndex(), 1);
        EXPECT_EQ(model->listItemShow()[0].localIp, "127.0.0.1");
    }
}

TEST_F(ForwardListTest, FirstOfDuplicatesWinsAndAForwardOutsideTheRangeKeepsItsRow) {
    // The format gives the host for range rows; forwarded rows take their host from their own
    // address instead.
    settings::write(settings::ipFormat, QStringLiteral("192.168.1.20:%d"));
    FakeCore::instance().setForwardList("[" + record(59000, ":59000", "198.51.100.1", "Out", true) + "," +
                                        record(60002, ":60002", "198.51.100.2", "First", false) + "," +
                                        record(60002, ":60002", "198.51.100.3", "Second", true) + "]");
    auto model = makeModel();
    // 20 range rows plus one for 59000, which lies below the range; the duplicate 60002 adds no
    // row. testLen still counts all three records.
    ASSERT_EQ(model->rowCount(), 21);
    EXPECT_EQ(model->testLen(), 3);
    // Rows go in port order, so 59000 is row 0 and is also the first forwarded row.
    EXPECT_EQ(model->firstIndex(), 0);
    // The range moved past a forward that still runs: it comes first, by its port.
    const auto& outside = model->listItemShow()[0];
    EXPECT_EQ(outside.port, "59000");
    EXPECT_EQ(outside.city, "Out");
    // The port table was never set for 59000, so its used state comes from its forward record.
    EXPECT_EQ(outside.status, PortState::used);
    EXPECT_EQ(outside.localIp, "127.0.0.1");
    // Rows are 59000, 60000, 60001, 60002: row 3 is the duplicated port, and the first record's
    // city and offline flag hold.
    EXPECT_EQ(model->listItemShow()[3].city, "First");
    EXPECT_FALSE(model->listItemShow()[3].isOnline);
    EXPECT_EQ(model->listItemShow()[1].localIp, "192.168.1.20");
}

TEST_F(ForwardListTest, ListsThatDoNotDecodeAreEmpty) {
    // Null, empty, non-JSON, a lone object and cut-off JSON each decode to no records, leaving the
    // plain range.
    for (const char* text : {"null", "", "not json", "{\"index\":60001}", "[1,2"}) {
        SCOPED_TRACE(text);
        FakeCore::instance().setForwardList(std::string(text));
        auto model = makeModel();
        EXPECT_EQ(model->rowCount(), 20);
        EXPECT_EQ(model->testLen(), 0);
        EXPECT_EQ(model->firstIndex(), 0);
        for (const auto& row : model->listItemShow()) EXPECT_FALSE(row.bindIp);
    }
}

TEST_F(ForwardListTest, SortsByColumnStablyFromPortOrder) {
    // A count of 5 makes the range 60000 to 60004; 60001 and 60003 run and 60002 is held
    // elsewhere.
    settings::write(settings::limitPort, 5);
    portTable({60001, 60003}, {60002});
    FakeCore::instance().setForwardList("[" + record(60001, ":60001", "10.0.0.9", "Rome", true) + "," +
                                        record(60003, ":60003", "10.0.0.1", "Oslo", true) + "]");
    auto model = makeModel();
    using S = kit::SortState;
    struct Case {
        const char* column;
        S state;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"port", S::Down, {"60004", "60003", "60002", "60001", "60000"}},
        {"status", S::Up, {"60000", "60004", "60002", "60001", "60003"}},
        {"status", S::Down, {"60001", "60003", "60002", "60000", "60004"}},
        {"status", S::None, {"60000", "60001", "60002", "60003", "60004"}},
        {"bindIp", S::Up, {"60000", "60002", "60004", "60003", "60001"}},
        {"city", S::Down, {"60001", "60003", "60000", "60002", "60004"}},
        {"online", S::Up, {"60001", "60003", "60000", "60002", "60004"}},  // not sortable: rows stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + std::to_string(static_cast<int>(c.state)));
        model->sortByHeader(QString::fromLatin1(c.column), c.state);
        EXPECT_EQ(ports(*model), c.order);
        EXPECT_EQ(model->sortState(), c.state);
    }
    // After a sort, "Free" frees the row's own port.
    model->sortByHeader(QStringLiteral("port"), S::Down);
    // Row 1 after the port-descending sort is 60003, so the free ends 60003 rather than 60001,
    // whatever the loaded order.
    model->freePort(1);
    ASSERT_TRUE(test::waitUntil([&] { return events.named(shell::notification::needRefreshToday).size() == 1; }));
    ASSERT_EQ(FakeCore::instance().callsTo("KillInstance").size(), 1u);
    EXPECT_EQ(FakeCore::instance().callsTo("KillInstance")[0].numbers, std::vector<int64_t>{60003});
}

// While the popup is open a script forwards and frees ports: each reload
// shows the new rows in the order the user chose, and the header keeps the
// column and the direction it draws. The next tap goes on from there.
TEST_F(ForwardListTest, AReloadKeepsTheChosenSort) {
    settings::write(settings::limitPort, 5);
    portTable({60001, 60003});
    FakeCore::instance().setForwardList("[" + record(60001, ":60001", "10.0.0.9", "Rome", true) + "," +
                                        record(60003, ":60003", "10.0.0.1", "Oslo", true) + "]");
    using S = kit::SortState;
    struct Case {
        const char* column;
        int taps;
        S state;
        std::vector<std::string> before;
        std::vector<std::string> after;  // 60001 freed, 60004 forwarded to Zagreb
    };
    const Case cases[] = {
        {"port", 2, S::Down, {"60004", "60003", "60002", "60001", "60000"}, {"60004", "60003", "60002", "60001", "60000"}},
        {"status", 1, S::Up, {"60000", "60002", "60004", "60001", "60003"}, {"60000", "60001", "60002", "60003", "60004"}},
        {"bindIp", 2, S::Down, {"60001", "60003", "60000", "60002", "60004"}, {"60004", "60003", "60000", "60001", "60002"}},
        {"city", 1, S::Up, {"60000", "60002", "60004", "60003", "60001"}, {"60000", "60001", "60002", "60003", "60004"}},
        {"city", 2, S::Down, {"60001", "60003", "60000", "60002", "60004"}, {"60004", "60003", "60000", "60001", "60002"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " x" + std::to_string(c.taps));
        // The previous case left 60004 running and 60001 stopped, so both are put back before
        // building this case's model.
        FakeCore::instance().setInstanceRunning(60004, false);
        portTable({60001, 60003});
        FakeCore::instance().setForwardList("[" + record(60001, ":60001", "10.0.0.9", "Rome", true) + "," +
                                            record(60003, ":60003", "10.0.0.1", "Oslo", true) + "]");
        auto model = makeModel();
        const QVariant column = QString::fromLatin1(c.column);
        for (int tap = 0; tap < c.taps; ++tap) model->sortByHeader(column, model->tapSort(column));
        ASSERT_EQ(model->sortState(), c.state);
        ASSERT_EQ(ports(*model), c.before);

        // The script: the core's list and the port table change, the popup reloads.
        FakeCore::instance().setInstanceRunning(60001, false);
        FakeCore::instance().setForwardList("[" + record(60003, ":60003", "10.0.0.1", "Oslo", true) + "," +
                                            record(60004, ":60004", "10.0.0.5", "Zagreb", false) + "]");
        // 60003 still runs from the earlier call, since portTable only sets the ports it names.
        portTable({60004});
        // Gives the model's delayed reload its 100 ms, the same delay the burst test measures.
        clock.advanceMs(100);
        ASSERT_TRUE(std::any_of(model->listItemShow().begin(), model->listItemShow().end(),
                                [](const auto& row) { return row.city == "Zagreb"; }))
            << "the popup did not reload";
        EXPECT_EQ(ports(*model), c.after);
        EXPECT_EQ(model->sortState(), c.state);
        EXPECT_EQ(model->sortColumn(), column);
        // The sort index names the same ProxyForwardEnum key as the column text, so the header
        // draws the chosen column.
        EXPECT_EQ(QString::fromLatin1(QMetaEnum::fromType<ProxyForwardEnum>().valueToKey(model->sortIndexValue())),
                  column.toString());
        // The loaded rows stay in port order; only the shown rows follow the sort.
        EXPECT_EQ(model->listRawProxy().front().port, "60000") << "the loaded rows keep port order";
        EXPECT_EQ(model->rowCount(), 5);
    }

    // Back to port order by a tap, a reload keeps port order.
    auto model = makeModel();
    const QVariant status = QStringLiteral("status");
    // Three taps on one column go Up, Down and back to None, and with None a reload shows plain
    // port order.
    for (int tap = 0; tap < 3; ++tap) model->sortByHeader(status, model->tapSort(status));
    EXPECT_EQ(model->sortState(), S::None);
    model->loadForwardList();
    EXPECT_EQ(ports(*model), (std::vector<std::string>{"60000", "60001", "60002", "60003", "60004"}));
}

TEST_F(ForwardListTest, PortsSortAsText) {
    // Start 9998 with a count of 4 gives 9998 to 10001, which crosses from four digits to five.
    settings::write(settings::startPort, 9998);
    settings::write(settings::limitPort, 4);
    auto model = makeModel();
    model->sortByHeader(QStringLiteral("port"), kit::SortState::Up);
    // Ports compare as text, so "10000" and "10001" sort before "9998".
    EXPECT_EQ(ports(*model), (std::vector<std::string>{"10000", "10001", "9998", "9999"}));
}

TEST_F(ForwardListTest, CopyMarksOneRowAndCopyAllTakesForwardedRows) {
    FakeCore::instance().setForwardList("[" + record(60001, ":60001", "10.0.0.9", "Rome", true) + "," +
                                        record(60004, "0.0.0.0:60004", "10.0.0.1", "Oslo", true) + "]");
    auto model = makeModel();
    // Row 1 is 60001; copying its bind address marks that row.
    model->copyBindIp(1);
    EXPECT_EQ(clipboard(), "10.0.0.9");
    EXPECT_TRUE(model->listItemShow()[1].isCopyBindIp);
    // Row 4 is 60004; copying its address copies the address as the record gives it and moves the
    // one mark from row 1's bind address to row 4.
    model->copyAddress(4);
    EXPECT_EQ(clipboard(), "0.0.0.0:60004");
    int marked = 0;
    for (const auto& row : model->listItemShow()) marked += row.isCopy + row.isCopyBindIp;
    EXPECT_EQ(marked, 1);
    EXPECT_TRUE(model->listItemShow()[4].isCopy);
    // An index past the end empties the clipboard and clears every mark.
    model->copyAddress(99);  // no row: nothing is copied, no mark stays
    EXPECT_EQ(clipboard(), "");
    EXPECT_FALSE(model->listItemShow()[4].isCopy);

    kit::KitConsole::setDebugLinesWanted(true);  // for the debug line of each copied port
    model->copyAll();
    kit::KitConsole::setDebugLinesWanted(false);
    EXPECT_EQ(clipboard(), "127.0.0.1:60001\n0.0.0.0:60004\n");
    EXPECT_TRUE(model->showCopySuccess());
    // The success flag holds for exactly 3000 ms of the manual clock: still set at 2999, cleared
    // at 3000.
    clock.advanceMs(2999);
    EXPECT_TRUE(model->showCopySuccess());
    clock.advanceMs(1);
    EXPECT_FALSE(model->showCopySuccess());
    EXPECT_TRUE(outputLines().contains("Port: 60004"));
}

TEST_F(ForwardListTest, CopyAllWithNothingForwardedCopiesEmptyText) {
    // Seeds the clipboard so the test sees it overwritten, not left alone.
    QGuiApplication::clipboard()->setText("old");
    auto model = makeModel();
    model->copyAll();
    // With no forwarded rows the clipboard becomes empty, and success still shows.
    EXPECT_EQ(clipboard(), "");
    EXPECT_TRUE(model->showCopySuccess());
}

// Ports 60000-60011, ten of them forwarded and running; 60005 fails its test.
class ForwardTestRun : public ForwardListTest {
protected:
    // A count of 12 gives 60000 to 60011; the loop forwards and runs 60000 to 60009, all offline
    // and in city X, and sets every test result to pass except 60005.
    void SetUp() override {
        ForwardListTest::SetUp();
        settings::write(settings::limitPort, 12);
        std::vector<int64_t> used;
        std::string list = "[";
        for (int64_t port = 60000; port < 60010; ++port) {
            used.push_back(port);
            // A comma goes before every record but the first, so the list stays valid JSON.
            list += (port > 60000 ? "," : "") + record(port, ":" + std::to_string(port), "10.0.0.1", "X", false);
            FakeCore::instance().setTestHostResult(port, port != 60005);
        }
        FakeCore::instance().setForwardList(list + "]");
        portTable(used);
    }

    // Collects the first number of each recorded call, for example the port of each probe; at(0)
    // throws if a call carried no numbers.
    static std::multiset<int64_t> portsCalled(const char* name) {
        std::multiset<int64_t> called;
        for (const auto& call : FakeCore::instance().callsTo(name)) called.insert(call.numbers.at(0));
        return called;
    }
};

TEST_F(ForwardTestRun, TestsEachPortOnceInBatchesOfFive) {
    auto model = makeModel();
    // Probes so far come from the table check in SetUp; the handler counts only those made after
    // this.
    const size_t probesBefore = callCount("IsIntanceRuning");
    std::vector<qreal> progress;
    bool allEndedAtDone = false;
    // At each change the handler records progress while a test runs and, when it ends, checks that
    // no row still loads and that the twelve range ports were each probed once.
    QObject::connect(model.get(), &ProxyForwardListViewModel::testChanged, [&] {
        if (model->isTesting()) progress.push_back(model->testProgress());
        if (!model->isTestDone()) return;
        allEndedAtDone = std::none_of(model->listItemShow().begin(), model->listItemShow().end(),
                                      [](const auto& row) { return row.isLoading; }) &&
                         callCount("IsIntanceRuning") - probesBefore == 12;
    });

    // The fake core keeps each TestHost call waiting until released, so the first batch stays in
    // flight.
    FakeCore::instance().holdTestHost(true);
    model->testProxies();
    EXPECT_TRUE(model->isTesting());
    EXPECT_EQ(model->testProgress(), 0);
    // Only the ten forwarded rows load; 60010 and 60011 have nothing to test.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(model->listItemShow()[i].isLoading, i < 10) << i;

    // The first batch waits in the core; the next has not begun.
    ASSERT_TRUE(test::waitUntil([&] { return callCount("TestHost") == 5; }));
    // Waiting 100 ms more shows that the second batch waits for the first to finish rather than
    // starting at once.
    test::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(callCount("TestHost"), 5u);
    // A reload meanwhile keeps the rows waiting.
    model->loadForwardList();
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(model->listItemShow()[i].isLoading, i < 10) << i;
    // Ignored while testing.
    model->testProxies();
    model->freePort(0);
    model->freeAllPorts();

    FakeCore::instance().holdTestHost(false);
    // The results show at the redraws, a quarter of a second apart.
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advanceMs(250);
        return model->isTestDone();
    }));
    EXPECT_FALSE(model->isTesting());
    EXPECT_TRUE(allEndedAtDone);
    EXPECT_EQ(model->testProgress(), 3);

    const auto probed = portsCalled("IsIntanceRuning");
    // Every port probed once by the test (the table's rebuild probed the range before).
    for (int64_t port = 60000; port < 60012; ++port) EXPECT_EQ(probed.count(port), 2u) << port;
    // Ten TestHost calls, one per forwarded port, so the repeated testProxies call started
    // nothing.
    EXPECT_EQ(portsCalled("TestHost").size(), 10u);
    for (int64_t port = 60000; port < 60010; ++port) EXPECT_EQ(portsCalled("TestHost").count(port), 1u) << port;
    EXPECT_EQ(callCount("KillInstance"), 0u);

    // Every forwarded port turns online except 60005, whose test failed.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(model->listItemShow()[i].isOnline, i < 10 && i != 5) << i;
    ASSERT_FALSE(progress.empty());
    // Progress seen during the test only grows and stays between 0 and 1.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (auto value : progress) EXPECT_TRUE(value >= 0 && value <= 1) << value;

    // The done flag clears after 2000 ms on the manual clock.
    clock.advanceMs(2000);
    EXPECT_FALSE(model->isTestDone());
}

// The results of a test, and the online turns the core reports (a check of
// the local API's, a failing upstream), wait for the next redraw, which shows
// all that came meanwhile with one change of the table; an online turn
// reloads nothing.
TEST_F(ForwardTestRun, RowChangesShowTogetherAtTheNextRedraw) {
    auto model = makeModel();
    int tableChanges = 0;
    // Both signals count as a change of the table, so a reset and a cell update weigh the same.
    QObject::connect(model.get(), &QAbstractItemModel::dataChanged, [&] { ++tableChanges; });
    QObject::connect(model.get(), &QAbstractItemModel::modelReset, [&] { ++tableChanges; });
    const size_t loads = callCount("GetListForward");
    // A port update carrying an online turn in its msg payload; the burst test posts updates
    // without one.
    const auto turn = [](int64_t port, bool online) {
        shell::AppEvents::shared().post(
            shell::notification::portStateUpdate,
            {{QString::fromLatin1(shell::notification::key::msg),
              QVariant::fromValue(models::PortOnLineUpdateObject{port, online})}});
    };
    for (int64_t port = 60000; port < 60010; ++port) turn(port, true);
    // A later turn for the same port overrides the earlier one, so 60003 ends offline.
    turn(60003, false);
    // Nothing shows before the 250 ms redraw; at 250 ms all eleven turns show in one change.
    clock.advanceMs(249);
    EXPECT_EQ(tableChanges, 0);
    EXPECT_FALSE(model->listItemShow()[0].isOnline);
    clock.advanceMs(1);
    EXPECT_EQ(tableChanges, 1);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(model->listItemShow()[i].isOnline, i < 10 && i != 3) << i;
    // The loaded rows take the turns too, not only the shown ones.
    EXPECT_FALSE(model->listRawProxy()[3].isOnline);
    EXPECT_TRUE(model->listRawProxy()[4].isOnline);
    clock.advanceMs(1000);
    // An update with an online turn only sets flags; it does not fetch the list again.
    EXPECT_EQ(callCount("GetListForward"), loads) << "an online turn reloaded the list";
    EXPECT_EQ(tableChanges, 1);

    // Every result of a test that came by the redraw shows with it.
    model->testProxies();
    tableChanges = 0;
    ASSERT_TRUE(test::waitUntil([&] { return callCount("TestHost") == 10; }));
    int redraws = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advanceMs(250);
        ++redraws;
        return model->isTestDone();
    }));
    // Results are merged per redraw, so there are never more table changes than redraws.
    EXPECT_LE(tableChanges, redraws);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_FALSE(model->listItemShow()[i].isLoading) << i;
        EXPECT_EQ(model->listItemShow()[i].isOnline, i < 10 && i != 5) << i;
    }
}

TEST_F(ForwardTestRun, ResultsAfterThePopupClosedAreDropped) {
    kit::KitConsole::setDebugLinesWanted(true);  // for the model's last line
    auto model = makeModel();
    FakeCore::instance().holdTestHost(true);
    model->testProxies();
    ASSERT_TRUE(test::waitUntil([&] { return callCount("TestHost") == 5; }));
    // Destroys the model while its five TestHost calls still wait in the core.
    model.reset();
    FakeCore::instance().holdTestHost(false);
    // The handlers of the five run against no model and ask to stop, and
    // the second batch of five never begins.
    test::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(callCount("TestHost"), 5u);
    EXPECT_TRUE(outputLines().contains("[DEBUG-OJB]REMOVE ProxyForwardListViewModel"));
    kit::KitConsole::setDebugLinesWanted(false);
}

TEST_F(ForwardListTest, FreeingRunsInTheBackgroundThenReloads) {
    portTable({60001, 60003});
    FakeCore::instance().setForwardList("[" + record(60001, ":60001", "10.0.0.9", "Rome", true) + "," +
                                        record(60003, ":60003", "10.0.0.1", "Oslo", true) + "]");
    // Set so the test can see whether freeing clears it once nothing runs.
    shell::GlobalAppStates::shared().setIsProxyStarted(true);
    auto model = makeModel();
    const size_t loads = callCount("GetListForward");
    // Calls made before the frees are left out of the thread check at the end.
    const size_t callsBefore = FakeCore::instance().calls().size();

    // Row 1 is 60001; freeing ends its instance and then reloads the list once.
    model->freePort(1);
    ASSERT_TRUE(test::waitUntil([&] { return callCount("GetListForward") == loads + 1; }));
    EXPECT_EQ(FakeCore::instance().callsTo("KillInstance").at(0).numbers, std::vector<int64_t>{60001});
    EXPECT_EQ(events.named(shell::notification::needRefreshToday).size(), 1u);
    EXPECT_EQ(model->listItemShow()[1].status, PortState::free);
    // 60003 still runs, so the app still counts as started.
    EXPECT_TRUE(shell::GlobalAppStates::shared().isProxyStarted());  // 60003 still runs

    // Free all checks the ports themselves (not indexes) and frees those that run.
    FakeCore::instance().setInstanceRunning(60001, false);
    const size_t probes = callCount("IsIntanceRuning");
    model->freeAllPorts();
    ASSERT_TRUE(test::waitUntil([&] { return callCount("GetListForward") == loads + 2; }));
    std::vector<int64_t> probed;
    auto calls = FakeCore::instance().callsTo("IsIntanceRuning");
    for (size_t i = probes; i < calls.size(); ++i) probed.push_back(calls[i].numbers.at(0));
    // One probe for each of the 20 ports of the range, in port order from 60000 to 60019.
    ASSERT_EQ(probed.size(), 20u);
    EXPECT_EQ(probed.front(), 60000);
    EXPECT_EQ(probed.back(), 60019);
    // One call ends them all, so that the core saves its data file once.
    EXPECT_EQ(callCount("KillInstance"), 1u);
    // The single KillInstance is the earlier free; Free All adds one KillInstances call carrying
    // just 60003.
    ASSERT_EQ(callCount("KillInstances"), 1u);
    EXPECT_EQ(FakeCore::instance().callsTo("KillInstances").at(0).numbers, std::vector<int64_t>{60003});
    EXPECT_EQ(events.named(shell::notification::needRefreshToday).size(), 2u);
    // With no instance left the app no longer counts as started.
    EXPECT_FALSE(shell::GlobalAppStates::shared().isProxyStarted());

    // Both frees asked the core from another thread than this one, the
    // interface's: the probes of the range and the ends of the instances.
    const auto made = FakeCore::instance().calls();
    size_t checked = 0;
    for (size_t i = callsBefore; i < made.size(); ++i) {
        if (made[i].name != "KillInstance" && made[i].name != "KillInstances" && made[i].name != "IsIntanceRuning") {
            continue;
        }
        EXPECT_NE(made[i].thread, std::this_thread::get_id()) << made[i].name << " " << made[i].numbers.at(0);
        ++checked;
    }
    // 22 calls: one KillInstance, one KillInstances and the 20 probes of Free All; the single free
    // made no probe.
    EXPECT_EQ(checked, 2u + 20u);
}

// A saved forward that waits for its port has a row of its own (its proxy,
// waiting) and a note naming who holds the port; Free and Free All end it.
TEST_F(ForwardListTest, AForwardWaitingForItsPortIsShownAndEndedByFree) {
    // Two saved forwards wait; 60002's holder is named and 60004's is empty.
    FakeCore::instance().setWaitingForwards(
        R"j([{"index":60002,"proxy_id":"S1","public_ip":"192.0.2.9","city":"Lyon","holder":"nc (pid 42)"},)j"
        R"j({"index":60004,"proxy_id":"S2","public_ip":"192.0.2.10","holder":""}])j");
    // Both waiting ports are held elsewhere in the port table.
    portTable({}, {60002, 60004});
    auto model = makeModel();
    const auto& row = model->listItemShow()[2];
    // The waiting row takes its bind address and city from the saved forward.
    EXPECT_EQ(row.status, PortState::waiting);
    EXPECT_EQ(row.bindIp, "192.0.2.9");
    EXPECT_EQ(row.city, "Lyon");
    EXPECT_EQ(model->item(2).toMap().value(QStringLiteral("statusTitle")).toString(), QStringLiteral("Waiting"));
    EXPECT_EQ(model->item(2).toMap().value(QStringLiteral("waitingFor")).toString(), QStringLiteral("nc (pid 42)"));
    // An empty holder reads as "another program"; ports are listed in order and joined with "; ".
    EXPECT_EQ(model->waitingNote(), QStringLiteral("Waiting for the port: 60002 (held by nc (pid 42)); 60004 (held by "
                                                   "another program). Each saved forward comes back once its port is "
                                                   "free; Free ends it."));

    // Free ends a waiting forward by its port just as it ends a running one.
    model->freePort(2);
    ASSERT_TRUE(test::waitUntil([&] { return callCount("KillInstance") == 1; }));
    EXPECT_EQ(FakeCore::instance().callsTo("KillInstance").at(0).numbers, std::vector<int64_t>{60002});
    model->freeAllPorts();
    ASSERT_TRUE(test::waitUntil([&] { return callCount("KillInstances") == 1; }));
    // Free All's one call carries only 60004.
    EXPECT_EQ(FakeCore::instance().callsTo("KillInstances").at(0).numbers, std::vector<int64_t>{60004});

    // With no waiting forwards and a fresh table, a reload empties the note.
    FakeCore::instance().setWaitingForwards("null");
    portTable({});
    model->loadForwardList();
    EXPECT_TRUE(model->waitingNote().isEmpty());
}

// A burst of port updates (a list forward of many ports) is one reload of
// the whole forward list, 0.1 s after the first of them; an update after
// that reload is the next one.
TEST_F(ForwardListTest, ReloadsOnceForABurstOfPortStateUpdates) {
    auto model = makeModel();
    const size_t loads = callCount("GetListForward");
    // Updates without a payload each ask for a reload; 500 of them are merged into one.
    for (int i = 0; i < 500; ++i) shell::AppEvents::shared().post(shell::notification::portStateUpdate);
    clock.advanceMs(99);
    EXPECT_EQ(callCount("GetListForward"), loads);
    // An update within the burst does not push the reload back: it still runs 100 ms after the
    // first.
    shell::AppEvents::shared().post(shell::notification::portStateUpdate);
    clock.advanceMs(1);
    EXPECT_EQ(callCount("GetListForward"), loads + 1);
    // No second reload follows for the same burst.
    clock.advanceMs(1000);
    EXPECT_EQ(callCount("GetListForward"), loads + 1);

    // An update after the reload starts a new 100 ms wait and a second reload.
    shell::AppEvents::shared().post(shell::notification::portStateUpdate);
    clock.advanceMs(100);
    EXPECT_EQ(callCount("GetListForward"), loads + 2);
}

}  // namespace
}  // namespace zantaro::home

int main(int argc, char** argv) {
    // Sets QT_QPA_PLATFORM to offscreen as a default, so the clipboard and the GUI application
    // work without a display.
    zantaro::test::setEnvironmentDefault("QT_QPA_PLATFORM", "offscreen");
    // The application exists before the tests run, since the models and the clipboard need it; it
    // also takes its own arguments out of argv before Google Test parses the rest.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
