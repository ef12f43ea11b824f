// The busy-port confirmation against the real core's port tools and real
// child processes that listen on a loopback port: the program is named, "Yes"
// ends that very program and frees the port; a holder that cannot be ended
// is refused or reported; another account's program is named as such;
// another program is never ended in its place.
#include "home/busy_port.h"

#include "app/support/qt_wait.h"
#include "support/free_ports.h"
#include "support/other_account.h"
#include "support/port_holders.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace zantaro::home {
namespace {

using test::listenOnLoopback;
using PortHolder = test::PortHolders;

class BusyPortTest : public ::testing::Test {
protected:
    void inspect(BusyPortModel& model, int port) {
        model.inspect(port);
        ASSERT_TRUE(test::waitUntil([&] { return !model.working(); }));
    }

    // The finished signal's (freed, message); its port must be `port`.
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
    ASSERT_TRUE(holder.started());
    BusyPortModel model(PortTools::core());
    inspect(model, holder.port);

    const QString name = programName(holder.pid());
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(model.holderText().contains(name));
    EXPECT_TRUE(model.holderText().contains(QStringLiteral("PID %1").arg(holder.pid())));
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
    ASSERT_TRUE(holder.started());
    auto tools = PortTools::core();
    tools.endProgram = [](const ProgramId&) { return EndOutcome::refused; };  // a kill the system refused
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
    // Nobody to end: the card says the system holds the port for a while
    // and that it is tried again, and offers to wait for it.
    EXPECT_EQ(model.offer(), BusyPortModel::Offer::waitForPort);
    EXPECT_EQ(model.question(), QStringLiteral("Port %1 is in use by the system for a while.").arg(port));
    EXPECT_TRUE(model.holderText().contains(QStringLiteral("tried again"))) << model.holderText().toStdString();
    EXPECT_EQ(model.confirmTitle(), QStringLiteral("OK"));
    EXPECT_FALSE(confirmAndWait(model).first);
}

// A port kept for a saved forward that waits for it: the card offers to
// replace that forward, names its proxy and the program that holds the
// port, and looks nobody up to end.
TEST_F(BusyPortTest, APortKeptForASavedForwardOffersToReplaceIt) {
    auto tools = PortTools::core();
    std::atomic<int> lookups{0};
    tools.pidByPort = [&](int64_t) {
        ++lookups;
        return int64_t{0};
    };
    tools.waitingAt = [](int64_t port) -> std::optional<models::WaitingForwardModel> {
        if (port != 60004) return std::nullopt;
        models::WaitingForwardModel waiting;
        waiting.index = 60004;
        waiting.originId = "S1";
        waiting.publicIP = "192.0.2.9";
        waiting.holder = "nc (pid 42)";
        return waiting;
    };
    BusyPortModel model(tools);
    model.inspect(60004, QStringLiteral("request"));
    EXPECT_FALSE(model.working());
    EXPECT_EQ(model.offer(), BusyPortModel::Offer::replaceWaiting);
    EXPECT_EQ(model.confirmTitle(), QStringLiteral("Replace"));
    EXPECT_EQ(model.question(), QStringLiteral("Do you want to replace the saved forward that waits for this port?"));
    EXPECT_EQ(model.holderText(), QStringLiteral("Port 60004 is kept for the saved forward of proxy S1 (192.0.2.9), "
                                                 "which waits for the port (held by nc (pid 42))."));
    EXPECT_FALSE(model.canEnd());
    EXPECT_EQ(lookups, 0);

    // Another port of the same card is looked up as ever.
    inspect(model, 60005);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(model.offer(), BusyPortModel::Offer::waitForPort);
}

// Under a format at an address the machine does not have now (a network
// the computer left), no program holds the port: the card says the address
// is not one of the machine's, offers nothing to end and tells nobody to
// close a program, and looks nobody up. Under an address the machine has,
// the same port's holder is looked up and offered as ever.
TEST_F(BusyPortTest, AtAnAddressTheMachineLacksTheCardSaysSoAndOffersNothingToEnd) {
    PortHolder holder;
    ASSERT_TRUE(holder.started());
    auto tools = PortTools::core();
    std::atomic<int> lookups{0};
    tools.pidByPort = [&, lookup = tools.pidByPort](int64_t port) {
        ++lookups;
        return lookup(port);
    };
    QString format = QStringLiteral("198.51.100.254:%d");
    tools.addressMissing = [&format] { return formatAddressMissing(format); };
    BusyPortModel model(tools);
    inspect(model, holder.port);
    EXPECT_EQ(model.offer(), BusyPortModel::Offer::waitForAddress);
    EXPECT_FALSE(model.canEnd());
    EXPECT_EQ(model.question(), QStringLiteral("Port %1 cannot be had at this address now.").arg(holder.port));
    EXPECT_EQ(model.confirmTitle(), QStringLiteral("OK"));
    EXPECT_TRUE(
        model.holderText().startsWith(QStringLiteral("198.51.100.254 is not one of this machine's addresses now.")))
        << model.holderText().toStdString();
    EXPECT_FALSE(model.holderText().contains(QStringLiteral("program"))) << model.holderText().toStdString();
    EXPECT_EQ(lookups, 0);
    EXPECT_FALSE(confirmAndWait(model).first);
    EXPECT_FALSE(holder.reaped());

    format = QStringLiteral("127.0.0.1:%d");
    inspect(model, holder.port);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(model.offer(), BusyPortModel::Offer::endProgram);
}

// Another account's program listens on the port. The card says whose it is;
// this process may end it (the tests run as root), so "Yes" is offered.
// Where it may not (any other account), nothing is offered to end: the card
// says so, and the forward waits for the port.
TEST_F(BusyPortTest, AnotherAccountsProgramIsNamedAsSuchAndOfferedOnlyWhereItMayBeEnded) {
    if (const std::string why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const int64_t port = test::findFreePortRange(1);
    ASSERT_NE(port, 0);
    test::ListenerOfNobody other(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port));
    ASSERT_TRUE(other.listening());
    const QString whose = QStringLiteral("(PID %1), a program of another account (nobody)").arg(other.pid());

    BusyPortModel model(PortTools::core());
    inspect(model, static_cast<int>(port));
    EXPECT_EQ(model.offer(), BusyPortModel::Offer::endProgram);
    EXPECT_TRUE(model.holderText().contains(whose)) << model.holderText().toStdString();

    auto tools = PortTools::core();
    tools.mayEnd = [](const ProgramId&) { return false; };  // as an account other than root finds it
    BusyPortModel outOfReach(tools);
    inspect(outOfReach, static_cast<int>(port));
    EXPECT_EQ(outOfReach.offer(), BusyPortModel::Offer::waitForHolder);
    EXPECT_FALSE(outOfReach.canEnd());
    EXPECT_EQ(outOfReach.confirmTitle(), QStringLiteral("OK"));
    EXPECT_EQ(outOfReach.question(),
              QStringLiteral("Port %1 is held by a program this application may not end.").arg(port));
    const QString text = outOfReach.holderText();
    EXPECT_TRUE(text.contains(whose)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("which this application may not end"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("tried again"))) << text.toStdString();
    EXPECT_FALSE(confirmAndWait(outOfReach).first);
    EXPECT_EQ(::waitpid(other.pid(), nullptr, WNOHANG), 0) << "the other account's program was ended";
}

// "Yes" before the lookup has named the holder: nobody is ended, nothing
// finishes; the card's text says it is still looking.
TEST_F(BusyPortTest, YesBeforeTheLookupAnsweredEndsNothing) {
    PortHolder holder;
    ASSERT_TRUE(holder.started());
    auto tools = PortTools::core();
    std::atomic<bool> release{false};
    tools.pidByPort = [&, lookup = tools.pidByPort](int64_t port) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return lookup(port);
    };
    BusyPortModel model(tools);
    QSignalSpy finished(&model, &BusyPortModel::finished);
    model.inspect(holder.port);
    EXPECT_TRUE(model.holderText().contains(QStringLiteral("Looking up")));
    EXPECT_FALSE(model.confirm());
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return !model.working(); }));
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_FALSE(holder.reaped());
    EXPECT_TRUE(model.canEnd());
}

// The approved program ended on its own and another took the port: the new
// one is not ended, and the port is not called free.
TEST_F(BusyPortTest, OnlyTheApprovedProgramIsEverEnded) {
    auto first = std::make_unique<PortHolder>();
    ASSERT_TRUE(first->started());
    BusyPortModel model(PortTools::core());
    inspect(model, first->port);
    ASSERT_TRUE(model.canEnd());
    const int port = first->port;
    first.reset();  // ended by itself

    PortHolder other(port);  // another program listens on the same port now
    ASSERT_TRUE(other.started());
    const auto [freed, message] = confirmAndWait(model);
    EXPECT_FALSE(freed);
    EXPECT_TRUE(message.contains(QStringLiteral("had already ended"))) << message.toStdString();
    EXPECT_FALSE(other.reaped()) << "another program was ended in the approved one's place";
}

TEST(ProgramEnd, APidNowCarriedByAnotherProgramIsNeverSignalled) {
    PortHolder holder;
    ASSERT_TRUE(holder.started());
    const auto program = ProgramId::running(holder.pid());
    ASSERT_TRUE(program);
    EXPECT_EQ(endProgram(ProgramId{holder.pid(), program->startTime + 1}), EndOutcome::replaced);
    EXPECT_FALSE(holder.reaped());
    EXPECT_EQ(endProgram(ProgramId{::getpid(), 0}), EndOutcome::refused);
    EXPECT_EQ(endProgram(*program), EndOutcome::ended);
    EXPECT_TRUE(test::waitUntil([&] { return holder.reaped(); }));
    EXPECT_EQ(endProgram(*program), EndOutcome::gone);
}

// The approved program is ended, but another still listens on the port (a
// worker that shares its socket): the port is not called free.
TEST_F(BusyPortTest, FreedIsSaidOnlyWhenNoProgramListensAnyMore) {
    PortHolder holders(0, 2);
    ASSERT_TRUE(holders.started(2));
    auto tools = PortTools::core();
    tools.pidByPort = [&](int64_t) { return static_cast<int64_t>(holders.pid(0)); };
    BusyPortModel model(tools);
    inspect(model, holders.port);
    ASSERT_TRUE(model.canEnd());

    const auto [freed, message] = confirmAndWait(model);
    EXPECT_FALSE(freed);
    EXPECT_TRUE(message.contains(QStringLiteral("still listens"))) << message.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return holders.reaped(0); }));
    EXPECT_FALSE(holders.reaped(1));
}

// A second card opens while the first card's program is being ended: the
// outcome names the first port and its program, not the card now shown.
TEST_F(BusyPortTest, AnEndingReportsItsOwnPortWhateverCardIsOpenNow) {
    PortHolder first;
    PortHolder second;
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(second.started());
    auto tools = PortTools::core();
    std::atomic<bool> release{false};
    tools.endProgram = [&](const ProgramId& program) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return endProgram(program);
    };
    BusyPortModel model(tools);
    QSignalSpy finished(&model, &BusyPortModel::finished);
    inspect(model, first.port);
    ASSERT_TRUE(model.confirm());
    inspect(model, second.port);  // the second notice, while the first ends
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, std::chrono::seconds(10)));
    const QString message = finished[0][1].toString();
    EXPECT_TRUE(message.contains(QStringLiteral("port %1").arg(first.port))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("PID %1").arg(first.pid()))) << message.toStdString();
    EXPECT_EQ(finished[0][2].toLongLong(), first.port);
    EXPECT_FALSE(second.reaped());
    EXPECT_TRUE(model.canEnd());  // the second card can still end its own holder
}

}  // namespace
}  // namespace zantaro::home
