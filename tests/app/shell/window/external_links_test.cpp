// Links the application opens reach the opener program, which holds no
// descriptor of the application: not even one a library left inheritable.
// While the opener runs the window says the browser is being opened, and an
// opener that fails is told, whether a pidfd or a pool thread waits for it.
#include "shell/window/external_links.h"

#include "shell/base/console.h"
#include "shell/state/web_pages.h"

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
        watchOpenersWithoutPidfdForTesting(false);
        WebPages::shared().dismiss();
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

TEST_F(ExternalLinksTest, ASlowOpenerIsSaidToOpenTheBrowserAndItsFailureIsToldWithOrWithoutAPidfd) {
    const QUrl page(QStringLiteral("https://zantaro.test/pricing"));
    auto& pages = WebPages::shared();
    const struct {
        const char* what;
        bool withoutPidfd;
        int status;
    } cases[] = {
        {"fails, watched by its pidfd", false, 3},
        {"fails, waited for on a pool thread", true, 3},
        {"takes the page, watched by its pidfd", false, 0},
        {"takes the page, waited for on a pool thread", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pages.dismiss();
        watchOpenersWithoutPidfdForTesting(c.withoutPidfd);
        const std::string opener = folder.file("opener");
        const std::string go = folder.file("go");
        std::filesystem::remove(go);
        // It runs until the test lets it end (at most 30 s, should the test stop first).
        TempDir::write(opener, "#!/bin/sh\ni=0\nwhile [ $i -lt 600 ] && [ ! -e '" + go + "' ]; do i=$((i + 1)); /bin/sleep 0.05; done\nexit " +
                                   std::to_string(c.status) + "\n");
        ::chmod(opener.c_str(), 0755);
        openLinksThrough(QString::fromStdString(opener));

        ASSERT_TRUE(openLink(page));
        EXPECT_TRUE(pages.openingAddress().isEmpty()) << "said before the opener had a moment";
        ASSERT_TRUE(test::waitUntil([&] { return pages.openingAddress() == page.toString(); }, std::chrono::seconds(10)))
            << "the window never said the browser is being opened";
        EXPECT_TRUE(pages.unopenedAddress().isEmpty());

        TempDir::write(go, "");
        EXPECT_TRUE(test::waitUntil([&] { return pages.openingAddress().isEmpty(); }, std::chrono::seconds(10)))
            << "the opener ended and the window still says the browser is being opened";
        if (c.status != 0) {
            EXPECT_TRUE(test::waitUntil([&] { return pages.unopenedAddress() == page.toString(); },
                                        std::chrono::seconds(10)))
                << "the failure was never told";
        } else {
            // Its end has been heard: nothing more comes of it.
            EXPECT_TRUE(pages.unopenedAddress().isEmpty());
        }
    }
}

// A page that is gone (a sign-in's, once the sign-in ended) is offered no
// more: the notice that offers it goes, as does one that says a browser is
// being opened for it, and an opener's failure told later shows nothing.
// A notice of another page stays.
TEST_F(ExternalLinksTest, AWithdrawnPageIsOfferedNoMore) {
    auto& pages = WebPages::shared();
    const QUrl gone = QUrl::fromLocalFile(folder.file("sign-in-page.html").c_str());
    const QUrl other(QStringLiteral("https://zantaro.test/guide-of-this-test"));

    pages.showUnopened(gone);
    pages.withdraw(other);
    EXPECT_EQ(pages.unopenedAddress(), gone.toString());
    pages.withdraw(gone);
    EXPECT_FALSE(pages.noticeShown()) << pages.unopenedAddress().toStdString();
    pages.showUnopened(gone);
    EXPECT_FALSE(pages.noticeShown()) << "a late failure offers the page again";

    const quint64 opening = pages.beginOpening(other, std::chrono::seconds(30));
    ASSERT_TRUE(test::waitUntil([&] { return pages.openingAddress() == other.toString(); }, std::chrono::seconds(10)));
    pages.withdraw(gone);
    EXPECT_EQ(pages.openingAddress(), other.toString()) << "another page's notice went";
    pages.withdraw(other);
    EXPECT_FALSE(pages.noticeShown()) << pages.openingAddress().toStdString();
    pages.endOpening(opening);
    EXPECT_FALSE(pages.noticeShown());
}

// Each press is one line in the terminal: the page and why no browser took it.
TEST_F(ExternalLinksTest, AnOpenerThatCannotStartIsToldNotHidden) {
    QStringList lines;
    console::setSinkForTesting([&](console::Stream, const QString& line) { lines << line; });
    const QString opener = QString::fromStdString(folder.file("no-such-opener"));
    openLinksThrough(opener);
    const QUrl page(QStringLiteral("https://zantaro.test/"));
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        EXPECT_FALSE(openLink(page));
        ASSERT_TRUE(test::waitUntil([&] { return WebPages::shared().unopenedAddress() == page.toString(); },
                                    std::chrono::seconds(10)));
        WebPages::shared().dismiss();
    }
    console::setSinkForTesting({});
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("[Browser] no web browser could be started for ") + page.toString() +
                                    QStringLiteral(": cannot start ") + opener))
            << line.toStdString();
    }
}

}  // namespace
}  // namespace zantaro::shell
