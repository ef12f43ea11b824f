// The busy-port confirmation against the real core's port tools and a real
// child process that listens on a loopback port: the program is named, "Yes"
// ends it and frees the port; a holder that cannot be ended is refused or
// reported.
#include "busy_port.h"

#include "qt_wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zantaro::home {
namespace {

// A listening loopback socket on a free port; -1 on failure.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A child that holds the port until it is ended; the parent's copy of the
// socket is closed so the child is its only listener.
class PortHolder {
public:
    PortHolder() {
        const int fd = listenOnLoopback(port);
        if (fd < 0) return;
        pid = ::fork();
        if (pid == 0) {
            for (;;) ::pause();
        }
        ::close(fd);
    }
    ~PortHolder() {
        if (pid > 0 && !reaped()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool reaped() {
        if (done) return true;
        done = ::waitpid(pid, nullptr, WNOHANG) == pid;
        return done;
    }

    int port = 0;
    pid_t pid = -1;
    bool done = false;
};

class BusyPortTest : public ::testing::Test {
protected:
    void inspect(BusyPortModel& model, int port) {
        model.inspect(port);
        ASSERT_TRUE(test::waitUntil([&] { return !model.working(); }));
    }

    // The finished signal's (freed, message).
    std::pair<bool, QString> confirmAndWait(BusyPortModel& model) {
        QSignalSpy finished(&model, &BusyPortModel::finished);
        model.confirm();
        EXPECT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, std::chrono::seconds(10)));
        if (finished.isEmpty()) return {};
        return {finished[0][0].toBool(), finished[0][1].toString()};
    }
};

TEST_F(BusyPortTest, NamesTheHolderEndsItOnConfirmAndThePortIsFree) {
    PortHolder holder;
    ASSERT_GT(holder.pid, 0);
    BusyPortModel model(PortTools::core());
    inspect(model, holder.port);

    const QString name = programName(holder.pid);
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(model.holderText().contains(name));
    EXPECT_TRUE(model.holderText().contains(QStringLiteral("PID %1").arg(holder.pid)));
    EXPECT_TRUE(model.canEnd());

    const auto [freed, message] = confirmAndWait(model);
    EXPECT_TRUE(freed);
    EXPECT_TRUE(message.contains(QStringLiteral("port %1 is free").arg(holder.port))) << message.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return holder.reaped(); }));
    int ignored = 0;
    const int again = listenOnLoopback(ignored);
    ASSERT_GE(again, 0);
    ::close(again);
    EXPECT_EQ(PortTools::core().pidByPort(holder.port), 0);
}

TEST_F(BusyPortTest, ThisProcessIsNeverATarget) {
    int port = 0;
    const int fd = listenOnLoopback(port);
    ASSERT_GE(fd, 0);
    BusyPortModel model(PortTools::core());
    inspect(model, port);
    EXPECT_FALSE(model.canEnd());
    EXPECT_TRUE(model.holderText().contains(QStringLiteral("this application")));

    const auto [freed, message] = confirmAndWait(model);
    EXPECT_FALSE(freed);
    EXPECT_EQ(PortTools::core().pidByPort(port), ::getpid());  // still listening: nothing was ended
    ::close(fd);
}

TEST_F(BusyPortTest, AHolderThatOutlivesTheKillIsReported) {
    PortHolder holder;
    ASSERT_GT(holder.pid, 0);
    auto tools = PortTools::core();
    tools.killPort = [](int64_t) {};  // a kill the system refused
    BusyPortModel model(tools);
    inspect(model, holder.port);
    ASSERT_TRUE(model.canEnd());

    const auto [freed, message] = confirmAndWait(model);
    EXPECT_FALSE(freed);
    EXPECT_TRUE(message.contains(QStringLiteral("could not be ended"))) << message.toStdString();
    EXPECT_FALSE(holder.reaped());
}

TEST_F(BusyPortTest, APortNobodyHoldsOffersNothingToEnd) {
    int port = 0;
    const int fd = listenOnLoopback(port);
    ASSERT_GE(fd, 0);
    ::close(fd);
    BusyPortModel model(PortTools::core());
    inspect(model, port);
    EXPECT_FALSE(model.canEnd());
    EXPECT_TRUE(model.holderText().contains(QString::number(port)));
    EXPECT_FALSE(confirmAndWait(model).first);
}

}  // namespace
}  // namespace zantaro::home
