// A clean slate for each shell test: private XDG folders emptied, a reset
// fake core and the console's lines captured.
#pragma once

#include "app/support/fake_core.h"
#include "app/support/qt_gtest.h"
#include "shell/base/console.h"
#include "app/support/test_home.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdlib>
#include <mutex>

namespace zantaro::test {

class ShellTest : public ::testing::Test {
protected:
    // First of all: before any member of a derived fixture touches a shared
    // instance or starts a thread.
    TempDir& home = freshTestHome();


    void SetUp() override {
        FakeCore::instance().reset();
        // State lines print as at a process's start, whatever an earlier test printed.
        shell::console::forgetPrintedStatesForTesting();
        shell::console::setSinkForTesting([this](shell::console::Stream stream, const QString& line) {
            std::lock_guard lock(linesMutex);
            (stream == shell::console::Stream::Output ? output : systemLog).append(line);
        });
    }

    void TearDown() override {
        shell::console::setSinkForTesting({});
        FakeCore::instance().reset();
    }

    QStringList outputLines() {
        std::lock_guard lock(linesMutex);
        return output;
    }

    QStringList systemLogLines() {
        std::lock_guard lock(linesMutex);
        return systemLog;
    }

private:
    std::mutex linesMutex;
    QStringList output;
    QStringList systemLog;
};

}  // namespace zantaro::test
