// Restoring the forwards kept in the data file.
#include "mgr/restore.h"

#include "mgr/forwards.h"
#include "support/forward_fixture.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"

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

    void restore() {
        const std::string path = Settings::instance().dataFilePath.get();
        ::RestoreData(path.data(), static_cast<int64_t>(path.size()));
        ASSERT_TRUE(recorder->waitFor(PacketType::RestoreCompleted));
    }
};

TEST_F(RestoreTest, SavedForwardsComeBackWithFreshBookkeeping) {
    writeDataFile({savedForward(start, 0), savedForward(start + 1, 1)});
    const int64_t before = clock::nowMs();
    restore();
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
    EXPECT_TRUE(wasLogged(log::Stream::Log, "Restore at index " + std::to_string(start)));
}

TEST_F(RestoreTest, ARecordThatCannotBeBoundIsDroppedAndTheRestGoesOn) {
    auto broken = savedForward(start, 0);
    broken.ProxyURL = "::not a url::";
    writeDataFile({broken, savedForward(start + 2, 1)});
    restore();
    EXPECT_FALSE(Registry::instance().record(start));
    EXPECT_TRUE(Registry::instance().record(start + 2));
}

TEST_F(RestoreTest, AMissingOrForeignDataFileStillEndsTheRestore) {
    restore();  // no file at all
    EXPECT_TRUE(Registry::instance().GetConfigs().empty());
    recorder->clear();
    test::TempDir::write(Settings::instance().dataFilePath.get(), "this is not ours");
    restore();
    EXPECT_TRUE(Registry::instance().GetConfigs().empty());
}

TEST_F(RestoreTest, ARecordOutsideTheRangeIsRestoredAndLeftOutOfTheNextWrite) {
    const int64_t outside = test::findFreePortRange(1);
    writeDataFile({savedForward(outside, 0), savedForward(start, 1)});
    restore();
    EXPECT_TRUE(Registry::instance().record(outside));
    DataFile::instance().WriteDataFile();
    const auto saved = savedRecords();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Index, start);
}

}  // namespace
}  // namespace zantaro::core
