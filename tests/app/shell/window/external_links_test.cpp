// Links the application opens reach the opener program, which holds no
// descriptor of the application: not even one a library left inheritable.
#include "shell/window/external_links.h"

#include "app/support/qt_wait.h"
#include "support/inherited_sockets.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDesktopServices>

#include <filesystem>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::shell {
namespace {

using test::TempDir;

class ExternalLinksTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // The report of the opener's run once it is there, else empty.
    std::string reportOnceWritten() {
        test::waitUntil([&] { return std::filesystem::exists(report); }, std::chrono::seconds(20));
        return std::filesystem::exists(report) ? TempDir::read(report) : std::string();
    }

    TempDir folder;
    const std::string report = folder.file("opener.report");
};

TEST_F(ExternalLinksTest, ALinkReachesTheOpenerWithNothingOfTheApplication) {
    const std::string opener = folder.file("opener");
    TempDir::write(opener, test::descriptorReporter(report));
    ::chmod(opener.c_str(), 0755);
    openLinksThrough(QString::fromStdString(opener));
    // As libcurl makes its socket pairs: without close-on-exec.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::string inheritable = test::socketLink(pair[0]);

    EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("https://zantaro.test/help?page=1"))));
    const std::string seen = reportOnceWritten();
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_FALSE(seen.empty()) << "the opener never ran";
    EXPECT_NE(seen.find("arguments: https://zantaro.test/help?page=1"), std::string::npos) << seen;
    EXPECT_EQ(seen.find(inheritable), std::string::npos) << "the opener holds " << inheritable << ":\n" << seen;
}

TEST_F(ExternalLinksTest, AnOpenerThatCannotStartIsToldNotHidden) {
    openLinksThrough(QString::fromStdString(folder.file("no-such-opener")));
    EXPECT_FALSE(openLink(QUrl(QStringLiteral("https://zantaro.test/"))));
}

}  // namespace
}  // namespace zantaro::shell
