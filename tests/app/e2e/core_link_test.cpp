// The window's link to the core against another account of the machine,
// which sees every listening port in /proc/net/tcp: a crowd of `nobody`
// connections at each listener the application opens, and a flood of
// connects at the window's own listener, from the moment it listens, as fast
// as they can. The core's link is made all the same and stays, and the window
// hears what a script does through the local API.
#include "app/e2e/app_window_fixture.h"
#include "app/e2e/connect_flood.h"

#include "shell/core_link/tcp_socket_server.h"
#include "support/child_process.h"
#include "support/listening_sockets.h"
#include "support/other_account.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

// Tells `aim` of every port this process starts to listen on, on 127.0.0.1,
// from now until it is stopped, within a millisecond of its listening.
class NewListenerWatch {
public:
    explicit NewListenerWatch(std::function<void(uint16_t)> aim) : aim_(std::move(aim)) {
        for (const auto& endpoint : ownTcpListeners()) known_.insert(endpoint.port());
        thread_ = std::thread([this] {
            while (watching_) {
                for (const auto& endpoint : ownTcpListeners()) {
                    if (endpoint.address() != ip::make_address("127.0.0.1")) continue;
                    std::lock_guard lock(mutex_);
                    if (known_.insert(endpoint.port()).second) {
                        aim_(endpoint.port());
                        aimed_.insert(endpoint.port());
                    }
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    explicit NewListenerWatch(CrowdOfNobody& crowd) : NewListenerWatch([&crowd](uint16_t port) { crowd.aimAt(port); }) {}
    ~NewListenerWatch() { stop(); }

    void stop() {
        watching_ = false;
        if (thread_.joinable()) thread_.join();
    }
    bool aimedAt(uint16_t port) {
        std::lock_guard lock(mutex_);
        return aimed_.contains(port);
    }

private:
    std::function<void(uint16_t)> aim_;
    std::mutex mutex_;
    std::set<uint16_t> known_;
    std::set<uint16_t> aimed_;
    std::atomic<bool> watching_{true};
    std::thread thread_;
};

// What the process writes on its standard error (the core's log) while it
// lives, kept in a file.
class StandardErrorCopy {
public:
    StandardErrorCopy() : path_(folder_.file("stderr.log")) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file >= 0) {
            ::dup2(file, STDERR_FILENO);
            ::close(file);
        }
    }
    ~StandardErrorCopy() { restore(); }

    // Standard error as it was; what it took stays readable.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QStringList linesWith(const QString& part) const {
        return QString::fromStdString(TempDir::read(path_)).split(QLatin1Char('\n')).filter(part);
    }

private:
    TempDir folder_;
    std::string path_;
    int saved_ = -1;
};

class CoreLink : public AppWindowTest {
protected:
    bool logoPulses() {
        auto* logo = hand.find(QStringLiteral("menuLogo"));
        return logo && logo->property("isLoading").toBool();
    }

    // The core's link was made once and never cut, and the refusals of
    // another account's connections left a few lines an interval over the
    // `elapsedMs` the test ran.
    void expectOneLinkAndBoundedRefusals(StandardErrorCopy& coreLog, qint64 elapsedMs) {
        EXPECT_EQ(shell::TcpSocketServer::shared().linksMade(), 1);
        coreLog.restore();
        const QStringList cut = coreLog.linesWith(QStringLiteral("ended before the window said goodbye"));
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        const auto refusals = consoleLines().filter(QStringLiteral("app channel: a connection refused")).size();
        EXPECT_GT(refusals, 0);
        EXPECT_LE(refusals, 5 * (elapsedMs / 10'000 + 1)) << refusals << " refusal lines in " << elapsedMs << " ms";
    }
};

TEST_F(CoreLink, AnotherAccountsCrowdNeitherCutsNorDisplacesTheWindowsLink) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    CrowdOfNobody crowd;
    ASSERT_TRUE(crowd.running());
    StandardErrorCopy coreLog;
    NewListenerWatch watch(crowd);
    QElapsedTimer clock;
    clock.start();

    ASSERT_TRUE(launchSignedIn());
    auto& channel = shell::TcpSocketServer::shared();
    watch.stop();
    ASSERT_TRUE(watch.aimedAt(channel.port())) << "the crowd never found the channel's port";
    // From now on at the channel alone, as fast as it can.
    crowd.onlyAt(channel.port());
    const uint64_t before = crowd.connections();

    // A script forwards a port and frees it: the window hears both.
    EXPECT_TRUE(callLocalApi(QStringLiteral("proxy?num=1&port=%1").arg(portStart))
                    .contains(QStringLiteral("127.0.0.1:%1").arg(portStart).toLatin1()));
    EXPECT_TRUE(waitForState([&] { return logoPulses(); }, 20s)) << "the window never heard of the forward";
    EXPECT_TRUE(callLocalApi(QStringLiteral("port_free?ports=%1").arg(portStart)).contains("Success"));
    EXPECT_TRUE(waitForState([&] { return !logoPulses(); }, 20s)) << "the window never heard of the free";
    EXPECT_TRUE(waitForState([&] { return crowd.connections() >= before + 1000; }, 20s))
        << "the crowd stopped: " << crowd.connections() - before << " connections";

    EXPECT_TRUE(channel.hasClient());
    expectOneLinkAndBoundedRefusals(coreLog, clock.elapsed());
}

// Another account floods the window's listener with connects from the moment
// it listens, from two threads as fast as they can, as one does that watches
// /proc/net/tcp for new ports: the core's link is made all the same, the
// local API answers and the window hears a forward made through it, within a
// few seconds of the start and while the flood goes on; the link is made
// once and never cut, and the refusals leave a few lines an interval.
TEST_F(CoreLink, AnotherAccountsConnectFloodFromTheStartNeitherDelaysTheLinkNorTheWindow) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    // Longer than a window that keeps up needs by far, and it ends by itself.
    constexpr int kFloodSeconds = 90;
    // A few seconds, with room for a busy machine: a window that the flood
    // holds up waits for the flood's end.
    constexpr qint64 kFewSecondsMs = 20'000;
    ConnectFlood flood(2, kFloodSeconds);
    ASSERT_TRUE(flood.started());
    StandardErrorCopy coreLog;
    // Every listener the application opens, the window's among them, from
    // the moment it listens: on a busy machine several may appear between
    // two looks, so the flood does not guess which is the window's.
    NewListenerWatch watch([&](uint16_t port) { flood.alsoAt(port); });
    QElapsedTimer clock;
    clock.start();

    ASSERT_TRUE(launchSignedIn());
    auto& channel = shell::TcpSocketServer::shared();
    watch.stop();
    ASSERT_TRUE(watch.aimedAt(channel.port())) << "the flood never found the channel's port";
    // From now on at the channel alone.
    flood.onlyAt(channel.port());
    const long atLaunch = flood.connects();

    // The link, the local API and the window, each within a few seconds.
    ASSERT_TRUE(waitForState([&] { return channel.hasClient(); }, 20s)) << "the core's link was never made";
    const qint64 linked = clock.elapsed();
    const QByteArray answer = callLocalApi(QStringLiteral("proxy?num=1&port=%1").arg(portStart));
    const qint64 answered = clock.elapsed();
    EXPECT_TRUE(answer.contains(QStringLiteral("127.0.0.1:%1").arg(portStart).toLatin1())) << answer.toStdString();
    EXPECT_TRUE(waitForState([&] { return logoPulses(); }, 20s)) << "the window never heard of the forward";
    const qint64 heard = clock.elapsed();
    const long atEnd = flood.connects();
    std::cout << "[ figures  ] under the flood: linked " << linked << " ms, local API answered " << answered
              << " ms, window heard the forward " << heard << " ms after the launch began; " << atEnd - atLaunch
              << " connects meanwhile" << std::endl;
    EXPECT_LE(heard, kFewSecondsMs) << "the window heard the forward only " << heard << " ms after the launch began";
    // The flood went on all the while.
    EXPECT_GE(atEnd - atLaunch, 1000) << atLaunch << " connects at the launch, " << atEnd << " at the end";

    expectOneLinkAndBoundedRefusals(coreLog, clock.elapsed());
}

}  // namespace
}  // namespace zantaro::test
