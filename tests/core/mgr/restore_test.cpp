// Restoring the forwards kept in the data file.
#include "mgr/restore.h"

#include "local_proxy.h"
#include "mgr/forwards.h"
#include "mgr/port_owner.h"
#include "mgr/unheld_ports.h"
#include "support/core_async.h"
#include "support/forward_fixture.h"
#include "support/listening_sockets.h"
#include "support/loopback.h"
#include "support/named_port_holder.h"
#include "support/other_account.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"
#include "support/wire_text.h"
#include "utils/debug_lines.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <unistd.h>

namespace zantaro::core {
namespace {

using channel::PacketType;
using test::ForwardFixture;

class RestoreTest : public ForwardFixture {
protected:
    ProxyConfig savedForward(int64_t port, size_t upstream) {
        const auto& proxy = testbed.proxyOnUpstream(upstream);
        ProxyConfig record;
        record.ProxyId = proxy.id;
        record.Plan = "p";
        record.Username = proxy.username;
        record.Password = proxy.password;
        record.Address = "127.0.0.1:" + std::to_string(port);
        record.ProxyURL = "socks5://" + testbed.upstream(upstream).address();
        record.BindingType = "sock";
        record.Index = port;
        record.IsOnline = false;
        record.OriginProxyId = proxy.id;
        record.LastAutoRefresh = 123;
        record.CountAutoRefresh = 7;
        record.PrepareStartDate = 456;
        return record;
    }

    void writeDataFile(const std::vector<ProxyConfig>& records) {
        auto& settings = Settings::instance();
        ASSERT_EQ(saveDataFile(settings.dataFilePath.get(), records, settings.dataFileKey.get()), "");
    }

    // A data file whose records are given as JSON texts, scrambled as the
    // core writes it.
    void writeRawDataFile(const std::vector<std::string>& records, const std::string& path = {}) {
        std::string list = "[";
        for (const auto& record : records) list += (list.size() > 1 ? "," : "") + record;
        list += "]";
        auto& settings = Settings::instance();
        test::TempDir::write(path.empty() ? settings.dataFilePath.get() : path,
                             scramble(list, settings.dataFileKey.get()));
    }

    bool loggedContaining(const std::string& part) { return !linesWith(part).empty(); }

    // The log's lines that hold `part`.
    std::vector<std::string> linesWith(const std::string& part) {
        std::vector<std::string> found;
        for (const auto& line : loggedTo(log::Stream::Log)) {
            if (line.find(part) != std::string::npos) found.push_back(line);
        }
        return found;
    }

    // The log's lines, one a row, for a failure message.
    std::string shownLog() {
        std::string text;
        for (const auto& line : loggedTo(log::Stream::Log)) text += "\n  " + line;
        return text;
    }

    std::vector<int64_t> savedPorts() {
        std::vector<int64_t> ports;
        for (const auto& record : savedRecords()) ports.push_back(record.Index);
        std::sort(ports.begin(), ports.end());
        return ports;
    }

    void restore() {
        const std::string path = Settings::instance().dataFilePath.get();
        ::RestoreData(path.data(), static_cast<int64_t>(path.size()));
        ASSERT_TRUE(recorder->waitFor(PacketType::RestoreCompleted));
    }

    // The start of a run while another program holds a port of the range:
    // the range is applied without it, as at the application's start. The
    // program, listening until it is ended.
    std::unique_ptr<test::ListenerInAChild> startWithPortHeldElsewhere(int64_t port) {
        Registry::instance().resetForTesting();
        auto holder = std::make_unique<test::ListenerInAChild>(boost::asio::ip::make_address("127.0.0.1"),
                                                               static_cast<uint16_t>(port));
        EXPECT_TRUE(holder->listening());
        retryHeldPortsEvery(std::chrono::milliseconds(50));
        EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
        return holder;
    }

    // How a port's holder is named: "name (pid N)".
    static std::string nameOf(const test::ListenerInAChild& holder) {
        return programName(holder.pid()) + " (pid " + std::to_string(holder.pid()) + ")";
    }
};

TEST_F(RestoreTest, SavedForwardsComeBackWithFreshBookkeeping) {
    ASSERT_NO_FATAL_FAILURE(writeDataFile({savedForward(start, 0), savedForward(start + 1, 1)}));
    const int64_t before = clock::nowMs();
    ASSERT_NO_FATAL_FAILURE(restore());
    for (int64_t port : {start, start + 1}) {
        auto record = Registry::instance().record(port);
        ASSERT_TRUE(record) << port;
        EXPECT_EQ(record->CountAutoRefresh, 0);
        EXPECT_GE(record->LastAutoRefresh, before);
        EXPECT_EQ(record->PrepareStartDate, record->LastAutoRefresh + kRefreshQuietMs);
        EXPECT_FALSE(record->IsOnline);  // as saved
        EXPECT_EQ(record->BindingType, "sock");
    }
    boost::asio::io_context io;
    auto session = test::socks5Connect(io, static_cast<uint16_t>(start + 1), testbed::names::Echo, 7);
    ASSERT_TRUE(session);
    test::writeAll(session->socket, "hello");
    EXPECT_EQ(test::readExactly(session->socket, 5), "hello");
    // One line for the restore; the line per record waits for the debug log.
    EXPECT_TRUE(
        wasLogged(log::Stream::Log, "Restore: 2 of 2 saved forwards are back, 0 wait for their port, 0 skipped"));
    EXPECT_FALSE(loggedContaining("Restore at index"));
}

// The same restore, plain and with the debug log: only the debug log has a
// line per record; both have the one line for the restore.
TEST_F(RestoreTest, TheLinePerRecordIsForTheDebugLog) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug log" : "plain");
        Registry::instance().resetForTesting();
        runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d"));
        DataFile::instance().waitForWrites();  // the last restore's, before the file is written anew
        recorder->clear();
        clearLogged();
        ASSERT_NO_FATAL_FAILURE(writeDataFile({savedForward(start, 0), savedForward(start + 1, 1)}));
        log::setDebugLinesWanted(debug);
        restore();
        log::setDebugLinesWanted(false);
        EXPECT_EQ(wasLogged(log::Stream::Log, "Restore at index " + std::to_string(start)), debug);
        EXPECT_EQ(wasLogged(log::Stream::Log, "Restore at index " + std::to_string(start + 1)), debug);
        EXPECT_TRUE(
            wasLogged(log::Stream::Log, "Restore: 2 of 2 saved forwards are back, 0 wait for their port, 0 skipped"));
    }
}

TEST_F(RestoreTest, ARecordThatCannotBeBoundIsDroppedAndTheRestGoesOn) {
    auto broken = savedForward(start, 0);
    broken.ProxyURL = "::not a url::";
    ASSERT_NO_FATAL_FAILURE(writeDataFile({broken, savedForward(start + 2, 1)}));
    ASSERT_NO_FATAL_FAILURE(restore());
    EXPECT_FALSE(Registry::instance().record(start));
    EXPECT_TRUE(Registry::instance().record(start + 2));
}

TEST_F(RestoreTest, AMissingOrForeignDataFileStillEndsTheRestore) {
    ASSERT_NO_FATAL_FAILURE(restore());  // no file at all
    EXPECT_TRUE(Registry::instance().GetConfigs().empty());
    recorder->clear();
    test::TempDir::write(Settings::instance().dataFilePath.get(), "this is not ours");
    ASSERT_NO_FATAL_FAILURE(restore());
    EXPECT_TRUE(Registry::instance().GetConfigs().empty());
}

// A forward a range change left outside the range still carries traffic:
// it comes back at the next start and stays saved until the user ends it.
TEST_F(RestoreTest, ARecordOutsideTheRangeIsRestoredAndKeptUntilItsForwardEnds) {
    const int64_t outside = test::findFreePortRange(1);
    ASSERT_NO_FATAL_FAILURE(writeDataFile({savedForward(outside, 0), savedForward(start, 1)}));
    ASSERT_NO_FATAL_FAILURE(restore());
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(outside));
    DataFile::instance().WriteDataFile();
    EXPECT_EQ(savedPorts(), (std::vector<int64_t>{std::min(start, outside), std::max(start, outside)}));

    ASSERT_TRUE(KillInstance(outside));
    DataFile::instance().waitForWrites();
    EXPECT_EQ(savedPorts(), (std::vector<int64_t>{start}));
}

TEST_F(RestoreTest, ARecordWithAMistypedFieldIsLeftOutAndTheOthersComeBack) {
    std::string mistyped = encodeProxyConfig(savedForward(start + 1, 1));
    const std::string index = "\"index\":" + std::to_string(start + 1);
    mistyped.replace(mistyped.find(index), index.size(), "\"index\":\"" + std::to_string(start + 1) + "\"");
    writeRawDataFile(
        {encodeProxyConfig(savedForward(start, 0)), mistyped, encodeProxyConfig(savedForward(start + 2, 2))});
    const std::string original = test::TempDir::read(Settings::instance().dataFilePath.get());

    ASSERT_NO_FATAL_FAILURE(restore());
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start));
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(start + 1));
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start + 2));
    EXPECT_TRUE(loggedContaining("record 2: \"index\" has the wrong type"));
    // Writes after the restore hold the good records; the file as it was,
    // with the record the core could not read, is kept beside it.
    EXPECT_EQ(savedPorts(), (std::vector<int64_t>{start, start + 2}));
    ASSERT_TRUE(KillInstance(start));
    DataFile::instance().waitForWrites();
    EXPECT_EQ(test::TempDir::read(Settings::instance().dataFilePath.get() + ".rejected"), original);
}

// A write between the restore's records (here the kill of the forward the
// last record replaces) rotates the file into ".back" before the restore's
// own write replaces that: the file as it was is kept all the same.
TEST_F(RestoreTest, TheFileAsItWasIsKeptEvenWhenAWriteComesBetweenTheRecords) {
    ASSERT_EQ(test::wireTextOf(runBlocking(SyncCreateLocalProxy(start + 2, testbed.proxyOnUpstream(2).id, "VN", ""))),
              "");
    DataFile::instance().waitForWrites();
    std::string mistyped = encodeProxyConfig(savedForward(start + 1, 1));
    const std::string index = "\"index\":" + std::to_string(start + 1);
    mistyped.replace(mistyped.find(index), index.size(), "\"index\":true");
    writeRawDataFile(
        {encodeProxyConfig(savedForward(start, 0)), mistyped, encodeProxyConfig(savedForward(start + 2, 1))});
    const std::string path = Settings::instance().dataFilePath.get();
    const std::string original = test::TempDir::read(path);
    auto timeouts = Timeouts::current();
    timeouts.replaceWait = std::chrono::milliseconds(500);  // the kill's write is done by then
    Timeouts::setForTesting(timeouts);

    ASSERT_NO_FATAL_FAILURE(restore());
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start));
    EXPECT_EQ(Registry::instance().record(start + 2)->ProxyId, savedForward(start + 2, 1).ProxyId);
    EXPECT_EQ(savedPorts(), (std::vector<int64_t>{start, start + 2}));
    EXPECT_EQ(test::TempDir::read(path + ".rejected"), original);
    EXPECT_FALSE(std::filesystem::exists(path + ".restoring"));
}

TEST_F(RestoreTest, RecordsThatCannotRunAreSkippedAndTheFileKeepsEveryForwardThatRuns) {
    const struct {
        const char* why;
        std::function<void(ProxyConfig&)> spoil;
    } spoiled[] = {
        {"an earlier record already holds this port", [this](ProxyConfig& r) { r.Index = start; }},
        {"\"index\" is not a port", [](ProxyConfig& r) { r.Index = 0; }},
        {"\"index\" is not a port", [](ProxyConfig& r) { r.Index = 70000; }},
        {"\"proxy_url\" is not an upstream address", [](ProxyConfig& r) { r.ProxyURL = "socks5://:1080"; }},
        {"\"proxy_url\" is not an upstream address", [](ProxyConfig& r) { r.ProxyURL = "ftp://127.0.0.1:21"; }},
        {"\"proxy_url\" is not an upstream address", [](ProxyConfig& r) { r.ProxyURL = "socks5://127.0.0.1:0"; }},
    };
    std::vector<ProxyConfig> records{savedForward(start, 0)};
    for (size_t i = 0; i < std::size(spoiled); ++i) {
        ProxyConfig record = savedForward(start + 1 + static_cast<int64_t>(i), 1);
        spoiled[i].spoil(record);
        records.push_back(record);
    }
    ASSERT_NO_FATAL_FAILURE(writeDataFile(records));
    ASSERT_NO_FATAL_FAILURE(restore());

    EXPECT_EQ(Registry::instance().GetConfigs().size(), 1u);
    EXPECT_EQ(Registry::instance().record(start)->ProxyId, savedForward(start, 0).ProxyId);  // the first one wins
    for (const auto& s : spoiled) EXPECT_TRUE(loggedContaining(s.why)) << s.why;
    // The restore itself leaves the file with the forward that runs: a crash
    // right after it restores that forward again.
    EXPECT_EQ(savedPorts(), (std::vector<int64_t>{start}));
    EXPECT_FALSE(Registry::instance().record(0));
}

TEST_F(RestoreTest, AnUnreadableDataFileFallsBackToItsPreviousCopy) {
    auto& settings = Settings::instance();
    const std::string path = settings.dataFilePath.get();
    ASSERT_NO_FATAL_FAILURE(writeDataFile({savedForward(start, 0)}));
    ASSERT_NO_FATAL_FAILURE(
        writeDataFile({savedForward(start + 1, 1), savedForward(start + 3, 2)}));  // the first file is now ".back"
    std::string bytes = test::TempDir::read(path);
    bytes[0] = '{';  // one flipped byte: the list is no list any more
    test::TempDir::write(path, bytes);

    ASSERT_NO_FATAL_FAILURE(restore());
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start));
    EXPECT_EQ(Registry::instance().GetConfigs().size(), 1u);
    EXPECT_TRUE(loggedContaining("restoring the previous copy " + path + ".back"));
    EXPECT_EQ(test::TempDir::read(path + ".rejected"), bytes);
    EXPECT_EQ(savedPorts(), (std::vector<int64_t>{start}));
    // The good copy is not replaced by the broken file.
    auto previous = loadDataFile(path + ".back", settings.dataFileKey.get());
    ASSERT_TRUE(previous);
    ASSERT_EQ(previous->size(), 1u);
    EXPECT_EQ((*previous)[0].Index, start);
}

TEST_F(RestoreTest, AForwardListensWhereTheCurrentAddressFormatSays) {
    ProxyConfig everywhere = savedForward(start, 0);
    everywhere.Address = ":" + std::to_string(start);  // saved under the all-interfaces format
    ASSERT_NO_FATAL_FAILURE(writeDataFile({everywhere}));
    ASSERT_NO_FATAL_FAILURE(restore());
    auto record = Registry::instance().record(start);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Address, "127.0.0.1:" + std::to_string(start));
    EXPECT_EQ(Registry::instance().instanceAt(start)->Addr(), "127.0.0.1:" + std::to_string(start));
    const auto saved = savedRecords();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Address, "127.0.0.1:" + std::to_string(start));
}

}  // namespace
}  // namespace zantaro::core

namespace zantaro::core {
namespace {

// Another program (another copy of the application, say) holds a port at
// start-up: the saved forward is not a bad record. It keeps its place in the
// data file, the log and the application hear who holds the port, and it
// comes back as soon as the port is free.
TEST_F(RestoreTest, AForwardWhosePortIsHeldStaysSavedAndComesBackOnceThePortIsFree) {
    const auto holder = startWithPortHeldElsewhere(start + 1);
    const ProxyConfig waiting = savedForward(start + 1, 1);
    ASSERT_NO_FATAL_FAILURE(writeDataFile({savedForward(start, 0), waiting}));
    ASSERT_NO_FATAL_FAILURE(restore());

    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start));
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(start + 1));
    EXPECT_TRUE(Registry::instance().isWaiting(start + 1));
    EXPECT_EQ(Registry::instance().GetConfigs().size(), 1u);  // listed once it runs
    EXPECT_EQ(savedPorts(), (std::vector<int64_t>{start, start + 1}));
    EXPECT_FALSE(std::filesystem::exists(Settings::instance().dataFilePath.get() + ".rejected"));
    const std::string port = std::to_string(start + 1);
    const std::string holderName = nameOf(*holder);
    ASSERT_TRUE(recorder->waitFor(PacketType::ProxyError));
    EXPECT_EQ(recorder->payloadsOf(PacketType::ProxyError).at(0),
              "restore:" + port + ":bind_port_error@listen tcp 127.0.0.1:" + port +
                  ": Address already in use; held by " + holderName);
    // One line for the restore, its busy port and who holds it in it.
    EXPECT_TRUE(wasLogged(log::Stream::Log,
                          "Restore: 1 of 2 saved forwards are back, 0 skipped, 1 waits for a port another program "
                          "holds: " +
                              port + " (held by " + holderName + "); it comes back once the port is free"))
        << shownLog();
    EXPECT_EQ(linesWith("Restore").size(), 1u) << "the restore said in more than one line:" << shownLog();
    // Writes for other reasons keep it as well.
    ASSERT_TRUE(KillInstance(start));
    EXPECT_EQ(savedPorts(), (std::vector<int64_t>{start + 1}));

    holder->end();
    ASSERT_TRUE(recorder->waitFor(PacketType::Update));
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start + 1));
    EXPECT_FALSE(Registry::instance().isWaiting(start + 1));
    const auto update = decodeProxyConfigs("[" + recorder->payloadsOf(PacketType::Update).at(0) + "]");
    ASSERT_TRUE(update && update->size() == 1);
    EXPECT_EQ(update->at(0).Index, start + 1);
    EXPECT_EQ(update->at(0).ProxyId, waiting.ProxyId);
    EXPECT_EQ(update->at(0).CountAutoRefresh, 0);
    EXPECT_TRUE(echoes(start + 1));
    EXPECT_TRUE(loggedContaining("Restore: port " + port + " is free again"));
    EXPECT_EQ(savedPorts(), (std::vector<int64_t>{start + 1}));
}

// Another account listens at [::1] on a saved forward's port: `localhost`
// would reach that account there, so the port is not the user's. Its forward
// waits, named with its holder as a port held at 127.0.0.1 is, its 127.0.0.1
// is not kept half-held meanwhile, and it comes back on both once the holder
// lets go.
TEST_F(RestoreTest, AForwardWhoseIpv6LoopbackAnotherAccountHoldsWaitsNamedAndComesBackOnceFree) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!test::hasIpv6Loopback()) GTEST_SKIP() << "this machine has no ::1 for another account to listen on";
    const auto v6Loopback = boost::asio::ip::address(boost::asio::ip::address_v6::loopback());
    const int64_t busy = start + 1;
    Registry::instance().resetForTesting();
    test::ListenerOfNobody holder(v6Loopback, static_cast<uint16_t>(busy));
    ASSERT_TRUE(holder.listening());
    retryHeldPortsEvery(std::chrono::milliseconds(50));
    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    EXPECT_FALSE(Registry::instance().holds(busy));

    ASSERT_NO_FATAL_FAILURE(writeDataFile({savedForward(start, 0), savedForward(busy, 1)}));
    ASSERT_NO_FATAL_FAILURE(restore());
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start));
    EXPECT_TRUE(Registry::instance().isWaiting(busy));
    EXPECT_FALSE(test::bindError(boost::asio::ip::address_v4::loopback(), static_cast<uint16_t>(busy)))
        << "127.0.0.1 kept while ::1 is another account's";
    const std::string port = std::to_string(busy);
    // Named as another account's: its program too, as this account may see it.
    const std::string holderName =
        programName(holder.pid()) + " (pid " + std::to_string(holder.pid()) + ") of another account (nobody)";
    ASSERT_TRUE(recorder->waitFor(PacketType::ProxyError));
    EXPECT_EQ(recorder->payloadsOf(PacketType::ProxyError).at(0),
              "restore:" + port + ":bind_port_error@listen tcp [::1]:" + port + ": Address already in use; held by " +
                  holderName);
    EXPECT_TRUE(
        loggedContaining("Restore: 1 of 2 saved forwards are back, 0 skipped, 1 waits for a port another "
                         "program holds: " +
                         port + " (held by " + holderName + ")"));
    const auto waiting = Registry::instance().waitingAt(busy);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->holder, holderName);

    holder.end();
    ASSERT_TRUE(test::eventually([&] { return Registry::instance().IsInstanceRunning(busy); }));
    EXPECT_EQ(test::bindError(v6Loopback, static_cast<uint16_t>(busy)), boost::asio::error::address_in_use);
    boost::asio::io_context io;
    auto session = test::socks5Connect(io, static_cast<uint16_t>(busy), testbed::names::Echo, 7, {}, "localhost");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->socket.remote_endpoint().address(), v6Loopback);
    test::writeAll(session->socket, "back");
    EXPECT_EQ(test::readExactly(session->socket, 4), "back");
}

// A port another program holds costs the restore what a free one costs: the
// records after it are tried without waiting for the look through /proc that
// names its holder, which comes after the restore, once for every busy port.
// The log, the application and the waiting forwards learn each holder all
// the same.
// A saved forward whose port only another program's connections still
// closing keep is said to wait for them, as the range's line says it, not
// for a program that holds the port.
TEST_F(RestoreTest, AForwardWhosePortClosingConnectionsKeepIsSaidToWaitForThem) {
    Registry::instance().resetForTesting();
    const int64_t busy = start + 1;
    {
        // Another program's outgoing connection from the port, closed first.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor server(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        boost::asio::ip::tcp::socket client(io);
        client.open(boost::asio::ip::tcp::v4());
        client.bind({boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(busy)});
        client.connect(server.local_endpoint());
        auto accepted = server.accept();
        client.close();
        test::peerClosed(accepted, std::chrono::seconds(2));
    }
    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    ASSERT_NO_FATAL_FAILURE(writeDataFile({savedForward(start, 0), savedForward(busy, 1)}));
    ASSERT_NO_FATAL_FAILURE(restore());
    EXPECT_TRUE(Registry::instance().isWaiting(busy));
    const std::string port = std::to_string(busy);
    EXPECT_TRUE(loggedContaining(
        "Restore: 1 of 2 saved forwards are back, 0 skipped, 1 waits for a port another program holds: " + port + " (" +
        net::kClosingConnectionsCause + ")"))
        << testing::PrintToString(loggedTo(log::Stream::Log));
    const auto errors = recorder->payloadsOf(PacketType::ProxyError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].ends_with(std::string("; ") + net::kClosingConnectionsCause)) << errors[0];
}

TEST_F(RestoreTest, TheHoldersOfBusyPortsAreLearntAfterTheRestoreForAllAtOnce) {
    Registry::instance().resetForTesting();
    std::map<int64_t, std::unique_ptr<test::ListenerInAChild>> holders;
    for (int64_t port : {start, start + 2}) {
        holders[port] = std::make_unique<test::ListenerInAChild>(boost::asio::ip::make_address("127.0.0.1"),
                                                                 static_cast<uint16_t>(port));
        ASSERT_TRUE(holders[port]->listening());
    }
    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    ASSERT_NO_FATAL_FAILURE(
        writeDataFile({savedForward(start, 0), savedForward(start + 1, 1), savedForward(start + 2, 2)}));
    clearLogged();
    // The debug log's lines say the order: a line per record as it is tried,
    // a line per busy port as its holder is named.
    log::setDebugLinesWanted(true);
    restore();
    log::setDebugLinesWanted(false);
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start + 1));

    const auto lines = loggedTo(log::Stream::Log);
    auto firstLine = [&](const std::string& part) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(part) != std::string::npos; }) -
               lines.begin();
    };
    const auto lastTried = firstLine("Restore at index " + std::to_string(start + 2));
    ASSERT_LT(lastTried, std::ssize(lines)) << shownLog();
    const auto firstNamed = firstLine("Restore: port " + std::to_string(start) + ":");
    ASSERT_LT(firstNamed, std::ssize(lines)) << shownLog();
    EXPECT_GT(firstNamed, lastTried) << "named before the records after them were tried";
    // One line for the restore names them all.
    const auto named = firstLine(
        "Restore: 1 of 3 saved forwards are back, 0 skipped, 2 wait for ports other "
        "programs hold: " +
        std::to_string(start) + " (held by " + nameOf(*holders[start]) + "); " + std::to_string(start + 2) +
        " (held by " + nameOf(*holders[start + 2]) + "); each comes back once its port is free");
    ASSERT_LT(named, std::ssize(lines)) << shownLog();
    EXPECT_FALSE(loggedContaining("wait for their port")) << "the restore said in two lines";
    for (int64_t port : {start, start + 2}) {
        SCOPED_TRACE(port);
        const auto waiting = Registry::instance().waitingAt(port);
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->holder, nameOf(*holders[port]));
    }
    // The application hears of each before the restore's end.
    const auto errors = recorder->payloadsOf(PacketType::ProxyError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].starts_with("restore:" + std::to_string(start) + ":")) << errors[0];
    EXPECT_TRUE(errors[1].ends_with("; held by " + nameOf(*holders[start + 2]))) << errors[1];
}

// Only the user ends a saved forward that waits for its port: a kill of the
// port, signing out, or forwarding its proxy to another port drops it, and it
// does not come back when the port frees.
TEST_F(RestoreTest, AWaitingForwardTheUserEndsIsGoneForGood) {
    const struct {
        const char* how;
        std::function<void(int64_t)> end;
    } endings[] = {
        {"kill", [](int64_t port) { EXPECT_EQ(KillInstance(port), 1); }},
        {"sign-out", [](int64_t) { StopAll(); }},
        {"forwarded elsewhere",
         [this](int64_t port) {
             EXPECT_EQ(
                 test::wireTextOf(runBlocking(SyncCreateLocalProxy(port + 1, testbed.proxyOnUpstream(1).id, "VN", ""))),
                 "");
         }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.how);
        recorder->clear();
        const auto holder = startWithPortHeldElsewhere(start + 2);
        ASSERT_NO_FATAL_FAILURE(writeDataFile({savedForward(start + 2, 1)}));
        ASSERT_NO_FATAL_FAILURE(restore());
        ASSERT_TRUE(Registry::instance().isWaiting(start + 2));

        ending.end(start + 2);
        EXPECT_FALSE(Registry::instance().isWaiting(start + 2));
        const auto saved = savedPorts();
        EXPECT_EQ(std::count(saved.begin(), saved.end(), start + 2), 0);
        holder->end();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several tries of the port
        EXPECT_FALSE(Registry::instance().IsInstanceRunning(start + 2));
        for (const auto& update : recorder->payloadsOf(PacketType::Update)) {
            EXPECT_EQ(update.find("\"index\":" + std::to_string(start + 2)), std::string::npos);
        }
    }
}

// While the port is held the tries say nothing: the log has one line when
// the forward begins to wait and one when it is back, whatever the number of
// tries in between.
TEST_F(RestoreTest, AWaitingForwardIsTriedQuietlyAndSaysOnceWhenItIsBack) {
    const auto holder = startWithPortHeldElsewhere(start + 3);
    writeDataFile({savedForward(start + 3, 0)});
    restore();
    ASSERT_TRUE(Registry::instance().isWaiting(start + 3));
    // The range's line naming the busy port is said after the change, off its road.
    waitForUnheldPortsToldForTesting();
    const std::string port = std::to_string(start + 3);
    auto linesNaming = [&] {
        std::vector<std::string> lines;
        for (const auto& line : loggedTo(log::Stream::Log)) {
            if (line.find(port) != std::string::npos) lines.push_back(line);
        }
        return lines;
    };
    const size_t atStart = linesNaming().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // eight tries of the port
    EXPECT_EQ(linesNaming().size(), atStart) << linesNaming().back();

    holder->end();
    ASSERT_TRUE(test::eventually([&] { return Registry::instance().IsInstanceRunning(start + 3); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto lines = linesNaming();
    ASSERT_EQ(lines.size(), atStart + 1);
    EXPECT_EQ(lines.back(), "Restore: port " + port + " is free again; its forward is back");
    EXPECT_TRUE(echoes(start + 3));
}

// A restore beside ports another account holds names the holder once for
// the ports it holds, in the restore's one line; the holder let go of them
// all at once, their forwards are back in one line too.
TEST_F(RestoreTest, ForwardsWaitingForPortsOfOneHolderAreSaidTogetherComingAndGoing) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    retryHeldPortsEvery(std::chrono::milliseconds(50));
    const int64_t first = start + 1;
    const std::string runs = std::to_string(first) + "-" + std::to_string(first + 2);
    Registry::instance().resetForTesting();
    test::NamedPortHolder holder(first, 3, true, test::kNobody);
    ASSERT_TRUE(holder.holding());
    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    writeDataFile({savedForward(first, 0), savedForward(first + 1, 1), savedForward(first + 2, 2)});
    clearLogged();
    restore();
    const std::string holderName = std::string(test::NamedPortHolder::kName) + " (pid " + std::to_string(holder.pid()) +
                                   ") of another account (nobody)";
    EXPECT_EQ(linesWith("Restore: "),
              std::vector<std::string>{"Restore: 0 of 3 saved forwards are back, 0 skipped, 3 "
                                       "wait for ports other programs hold: " +
                                       runs + " (held by " + holderName + "); each comes back once its port is free"});

    clearLogged();
    holder.end();
    const std::string back = "Restore: 3 ports are free again: " + runs + "; their forwards are back";
    ASSERT_TRUE(test::eventually([&] { return loggedContaining(back); })) << shownLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(linesWith("Restore: "), std::vector<std::string>{back});
    for (int64_t port = first; port < first + 3; ++port) EXPECT_TRUE(Registry::instance().IsInstanceRunning(port));
}

// A forward still waiting when the core ends stays in the data file, and the
// next start brings it back.
TEST_F(RestoreTest, AForwardStillWaitingAtTheEndComesBackAtTheNextStart) {
    const auto holder = startWithPortHeldElsewhere(start);
    ASSERT_NO_FATAL_FAILURE(writeDataFile({savedForward(start, 0)}));
    ASSERT_NO_FATAL_FAILURE(restore());
    ASSERT_TRUE(Registry::instance().isWaiting(start));
    EXPECT_EQ(savedPorts(), (std::vector<int64_t>{start}));

    // The next start, once the port is free.
    Registry::instance().resetForTesting();
    holder->end();
    runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d"));
    recorder->clear();
    ASSERT_NO_FATAL_FAILURE(restore());
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start));
    EXPECT_TRUE(echoes(start));
}

// A port kept for a saved forward that waits takes no other forward, single
// or in a list, until the user ends the saved one; the refusal names its
// proxy and who holds the port.
TEST_F(RestoreTest, APortKeptForAWaitingForwardRefusesNewForwardsNamingIt) {
    const auto holder = startWithPortHeldElsewhere(start + 1);
    // A proxy the service no longer lists: no new forward sweeps it away.
    ProxyConfig saved = savedForward(start + 1, 1);
    saved.ProxyId = saved.OriginProxyId = "saved-proxy";
    saved.PublicIp = "192.0.2.7";
    writeDataFile({saved});
    restore();
    ASSERT_TRUE(Registry::instance().isWaiting(start + 1));
    const std::string port = std::to_string(start + 1);
    const std::string holderName = nameOf(*holder);
    const std::string kept = "kept for the saved forward of proxy " + saved.OriginProxyId + " (" + saved.PublicIp +
                             "), which waits for the port (held by " + holderName +
                             "); free the port first to replace it";
    const auto waiting = Registry::instance().waitingAt(start + 1);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->holder, holderName);

    EXPECT_EQ(test::wireTextOf(runBlocking(SyncCreateLocalProxy(start + 1, testbed.proxyOnUpstream(0).id, "VN", ""))),
              "port_waiting_error@port " + port + " is " + kept);
    const auto list = runBlocking(CreateListLocal("key", {}, 1, start + 1));
    EXPECT_EQ(list.error, "NO port available; port " + port + " is " + kept);
    // A list over a wider window passes the kept port by.
    const auto wider = runBlocking(CreateListLocal("key", {}, 2, start + 1));
    EXPECT_EQ(wider.ports, (std::vector<int64_t>{start + 2}));
    EXPECT_EQ(wider.refused, (std::vector<std::string>{port + " (" + kept + ")"}));
    EXPECT_TRUE(Registry::instance().isWaiting(start + 1));
    EXPECT_EQ(savedPorts(), (std::vector<int64_t>{start + 1, start + 2}));

    // Once the user ends the saved forward, the port is the new one's.
    ASSERT_TRUE(KillInstance(start + 1));
    holder->end();
    ASSERT_TRUE(test::eventually([&] { return Registry::instance().holds(start + 1); }));
    EXPECT_EQ(test::wireTextOf(runBlocking(SyncCreateLocalProxy(start + 1, testbed.proxyOnUpstream(0).id, "VN", ""))),
              "");
    EXPECT_TRUE(echoes(start + 1));
}

}  // namespace
}  // namespace zantaro::core
