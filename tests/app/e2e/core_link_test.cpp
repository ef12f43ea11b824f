// The window's link to the core against another account of the machine,
// which sees every listening port in /proc/net/tcp: a crowd of `nobody`
// connections at each listener the application opens, from the moment it
// listens, as fast as the crowd can. The core's link is made all the same and
// stays, and the window hears what a script does through the local API.
#include "app/e2e/app_window_fixture.h"

#include "shell/core_link/tcp_socket_server.h"
#include "support/listening_sockets.h"
#include "support/other_account.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

// Points the crowd at every port this process starts to listen on, on
// 127.0.0.1, from now until it is stopped.
class NewListenerWatch {
public:
    explicit NewListenerWatch(CrowdOfNobody& crowd) : crowd_(crowd) {
        for (const auto& endpoint : ownTcpListeners()) known_.insert(endpoint.port());
        thread_ = std::thread([this] {
            while (watching_) {
                for (const auto& endpoint : ownTcpListeners()) {
                    if (endpoint.address() != ip::make_address("127.0.0.1")) continue;
                    std::lock_guard lock(mutex_);
                    if (known_.insert(endpoint.port()).second) {
                        crowd_.aimAt(endpoint.port());
                        aimed_.insert(endpoint.port());
                    }
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    }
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
    CrowdOfNobody& crowd_;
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

    // One link, made once and never cut.
    EXPECT_TRUE(channel.hasClient());
    EXPECT_EQ(channel.linksMade(), 1);
    coreLog.restore();
    const QStringList cut = coreLog.linesWith(QStringLiteral("ended before the window said goodbye"));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();

    // The crowd's refusals leave a few lines an interval.
    const auto refusals = consoleLines().filter(QStringLiteral("app channel: a connection refused")).size();
    EXPECT_GT(refusals, 0);
    EXPECT_LE(refusals, 5 * (clock.elapsed() / 10'000 + 1))
        << crowd.connections() << " connections in " << clock.elapsed() << " ms";
}

}  // namespace
}  // namespace zantaro::test
