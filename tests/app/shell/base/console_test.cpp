// The terminal's state lines: one per change of a subject's state, and safe
// to print from a pool's job that is still running while the process ends.
#include "shell/base/console.h"
#include "kit/base/kit_console.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zantaro::shell::console {
namespace {

TEST(ConsoleStateLines, AStatePrintsOnceUntilItChanges) {
    kit::KitConsole::setDebugLinesWanted(false);
    forgetPrintedStatesForTesting();
    QStringList lines;
    setSinkForTesting([&](Stream, const QString& line) { lines << line; });
    const auto print = [](const char* state) {
        printState(QStringLiteral("VERSION"), QString::fromLatin1(state), QStringLiteral("VERSION: ") + state);
    };
    print("100");
    print("100");
    print("110");
    print("100");
    EXPECT_EQ(lines, (QStringList{"VERSION: 100", "VERSION: 110", "VERSION: 100"}));

    forgetPrintedStatesForTesting();
    print("100");
    EXPECT_EQ(lines.size(), 4);
    setSinkForTesting({});
}

// Runs in a process of its own: a thread prints state lines after the
// statics' destructors ran, as a pool's job that outlives main does (the
// version reply's file written as the window closes).
[[noreturn]] void printStatesWhileTheProcessEnds() {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    // Registered before the console's first line, so it runs after whatever
    // the console made for that line was destroyed.
    std::atexit([] {
        std::thread job([] {
            for (int round = 0; round < 100; ++round) {
                for (const char* subject : {"VERSION", "PROMOTION", "[CacheConfig] KEY_SAVE_APP_VERSION"}) {
                    printState(QString::fromLatin1(subject), QString::number(round), QString::fromLatin1(subject));
                }
            }
        });
        job.join();
    });
    for (int subject = 0; subject < 100; ++subject) {
        printState(QStringLiteral("subject %1").arg(subject), QStringLiteral("state"), QStringLiteral("a line"));
    }
    std::exit(0);
}

TEST(ConsoleStateLines, AJobPrintingAsTheProcessEndsLetsItEndCleanly) {
    // A fresh process, so the console's first line comes after the handler.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(printStatesWhileTheProcessEnds(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zantaro::shell::console
