// One application per user: a second launch finds the first, asks it to
// raise its window and gives way.
#include "shell/window/single_instance.h"

#include "app/support/qt_wait.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QLocalSocket>

#include <filesystem>
#include <fstream>

namespace zantaro::shell {
namespace {

// The first launch in a folder, counting the raises later launches ask for.
struct FirstLaunch {
    // The first launch claims as soon as it is built, then counts each raiseRequested signal from
    // later launches.
    explicit FirstLaunch(const std::filesystem::path& folder) : instance(folder) {
        claimed = instance.claim();
        QObject::connect(&instance, &SingleInstance::raiseRequested, [this] { ++raises; });
    }
    SingleInstance instance;
    bool claimed = false;
    int raises = 0;
};

TEST(SingleInstance, ALaterLaunchAsksTheFirstToRaiseAndGivesWay) {
    test::TempDir folder;
    FirstLaunch first(folder.path());
    ASSERT_TRUE(first.claimed);
    // Each later launch is destroyed at the end of its pass, so the second one checks that the
    // first still answers after a previous asker has gone. The count must reach exactly 1, then 2.
    for (int launch = 1; launch <= 2; ++launch) {
        SingleInstance later(folder.path());
        EXPECT_FALSE(later.claim());
        EXPECT_TRUE(test::waitUntil([&] { return first.raises == launch; }));
    }
}

TEST(SingleInstance, TheFirstLaunchAfterAnUncleanEndTakesOverTheStaleSocket) {
    test::TempDir folder;
    // A plain file sits where the socket goes, as an unclean end would leave one. The claim must
    // still succeed, and a later launch must still reach the new socket.
    std::ofstream(folder.path() / "zantaro.sock") << "left over";
    FirstLaunch first(folder.path());
    ASSERT_TRUE(first.claimed);
    SingleInstance later(folder.path());
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(test::waitUntil([&] { return first.raises == 1; }));
}

TEST(SingleInstance, AnythingButTheRaiseRequestRaisesNothing) {
    test::TempDir folder;
    FirstLaunch first(folder.path());
    ASSERT_TRUE(first.claimed);

    // A wrong word, 4096 bytes with no newline, and a bare prefix of the request: none of these
    // may raise the window.
    for (const QByteArray& junk : {QByteArray("show\n"), QByteArray(4096, 'x'), QByteArray("rai")}) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString((folder.path() / "zantaro.sock").string()));
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(junk);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
    }
    // There is no event to wait for here, so the loop spins for a fixed time to let any raise
    // arrive before the count is checked.
    test::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(first.raises, 0);
}

TEST(SingleInstance, WhenTheLockIsGoneTheNextLaunchRuns) {
    test::TempDir folder;
    {
        // Leaving this scope destroys the first instance and releases its claim.
        SingleInstance first(folder.path());
        ASSERT_TRUE(first.claim());
    }
    SingleInstance next(folder.path());
    EXPECT_TRUE(next.claim());
}

}  // namespace
}  // namespace zantaro::shell
