// Another account's flood of connects (connect_flood.c), for the window's
// listeners under one: a child process of `nobody` whose threads connect to
// the ports it is pointed at as fast as they can, each from a loopback
// address of its own and closed at once. It ends by itself after `seconds`,
// or with the test. A test binary that uses it names the program:
//     zantaro_test_starts(<binary> ZANTARO_CONNECT_FLOOD window_connect_flood)
#pragma once

#include "app/e2e/user_hand.h"

#include "support/child_process.h"
#include "support/other_account.h"
#include "support/temp_dir.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace zantaro::test {

class ConnectFlood {
public:
    ConnectFlood(int threads, int seconds) : output_(folder_.file("flood.log")) {
        // Where that account can run it from.
        const auto program = folder_.path() / "connect_flood";
        std::error_code ignored;
        std::filesystem::copy_file(ZANTARO_CONNECT_FLOOD, program, std::filesystem::copy_options::overwrite_existing,
                                   ignored);
        ::chmod(program.c_str(), 0755);
        ::chmod(folder_.path().c_str(), 0755);
        ChildProcess::Launch launch;
        launch.account = ChildProcess::Launch::Account{kNobody, kNobody};
        started_ = flooder_.start(program.string(), {std::to_string(threads), std::to_string(seconds)}, output_, launch);
    }
    ~ConnectFlood() {
        flooder_.closeInput();
        if (!flooder_.waitForExit(std::chrono::seconds(10))) flooder_.kill();
    }

    bool started() const { return started_; }
    // `port` too, or from now on `port` alone. From any thread.
    void alsoAt(uint16_t port) { flooder_.sendLine(std::to_string(port)); }
    void onlyAt(uint16_t port) { flooder_.sendLine("only " + std::to_string(port)); }
    // Connects made so far; -1 when the flooder did not answer.
    long connects() {
        const auto answers = [&] { return lines(QStringLiteral("CONNECTS ")); };
        const qsizetype before = answers().size();
        flooder_.sendLine("count");
        if (!waitForState([&] { return answers().size() > before; }, std::chrono::seconds(10))) return -1;
        return answers().last().mid(9).toLong();
    }

private:
    QStringList lines(const QString& part) const {
        return QString::fromStdString(TempDir::read(output_)).split(QLatin1Char('\n')).filter(part);
    }

    TempDir folder_;
    std::string output_;
    ChildProcess flooder_;
    bool started_ = false;
};

}  // namespace zantaro::test
