// The downloader against the testbed's archive server: every way a transfer
// ends, and what reaches the unpacker.
#include "update/files_downloader.h"

#include "app/update/update_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

namespace zantaro::test {
namespace {

using update::FilesDownloader;

// Reuses the update-road fixture's testbed, waitUntil and spin, and records every signal of one
// downloader into a single Outcome.
class DownloaderTest : public UpdateRoadTest {
protected:
    struct Outcome {
        // Reports are appended in emission order, so the tests can check that they only grow.
        std::vector<std::pair<qint64, qint64>> progress;  // written, total
        bool unpacking = false;
        QString finished;
        QString unzipFailed;
        QString failed;
        // Only the three end signals count; progress and unpacking alone do not end a transfer.
        bool ended() const { return !finished.isEmpty() || !unzipFailed.isEmpty() || !failed.isEmpty(); }
    };

    void SetUp() override {
        UpdateRoadTest::SetUp();
        // The downloader is the context object, so these connections go away with it.
        QObject::connect(&downloader, &FilesDownloader::progress, &downloader,
                         [this](qint64 written, qint64 total) { outcome.progress.emplace_back(written, total); });
        QObject::connect(&downloader, &FilesDownloader::unpacking, &downloader, [this] { outcome.unpacking = true; });
        QObject::connect(&downloader, &FilesDownloader::downloadFinished, &downloader,
                         [this](const QString& bundle) { outcome.finished = bundle; });
        QObject::connect(&downloader, &FilesDownloader::unzipFailed, &downloader,
                         [this](const QString& reason) { outcome.unzipFailed = reason; });
        QObject::connect(&downloader, &FilesDownloader::downloadFailed, &downloader,
                         [this](const QString& reason) { outcome.failed = reason; });
    }

    // Returns the shared outcome by reference; callers reset it with outcome = {} between
    // downloads, or the earlier results would satisfy ended() at once.
    Outcome& download(const std::string& path) {
        EXPECT_TRUE(downloader.startDownload(QUrl(QString::fromStdString(testbed.updateArchiveUrl(path)))));
        EXPECT_TRUE(waitUntil([&] { return outcome.ended(); }, std::chrono::seconds(20)));
        return outcome;
    }

    FilesDownloader downloader;
    Outcome outcome;
};

TEST_F(DownloaderTest, AnArchiveWithItsLengthIsReportedAsItComesThenUnpacked) {
    const Outcome& result = download("slow/valid.zip");
    ASSERT_TRUE(result.failed.isEmpty()) << result.failed.toStdString();
    ASSERT_GE(result.progress.size(), 2u);
    const qint64 total = result.progress.front().second;
    // 2 << 20 is 2 MiB, so the total must exceed it.
    EXPECT_GT(total, 2 << 20);
    for (size_t i = 0; i < result.progress.size(); ++i) {
        EXPECT_EQ(result.progress[i].second, total);
        if (i > 0) {
            // Written bytes strictly increase, and the last report equals the total.
            EXPECT_GT(result.progress[i].first, result.progress[i - 1].first);
        }
    }
    EXPECT_EQ(result.progress.back().first, total);
    EXPECT_TRUE(result.unpacking);
    EXPECT_TRUE(QFileInfo(result.finished).isDir());
    EXPECT_TRUE(result.finished.endsWith(QStringLiteral("/Zantaro.app")));
    // The unpacked bundle keeps its executable bit.
    EXPECT_TRUE(QFileInfo(result.finished + QStringLiteral("/bin/zantaro")).isExecutable());
    EXPECT_FALSE(downloader.busy());
}

TEST_F(DownloaderTest, AnArchiveWithoutALengthReportsAnUnknownTotal) {
    const Outcome& result = download("nolength/valid.zip");
    ASSERT_TRUE(result.failed.isEmpty()) << result.failed.toStdString();
    ASSERT_FALSE(result.progress.empty());
    // An unknown total is reported as a value below 1, such as -1 or 0.
    for (const auto& [written, total] : result.progress) EXPECT_LT(total, 1);
    EXPECT_FALSE(result.finished.isEmpty());
}

TEST_F(DownloaderTest, FailedTransfersEndInOneFailure) {
    struct Case {
        const char* path;
        const char* reason;
        // Only the reset case receives bytes before it fails.
        bool progressFirst;
    };
    for (const Case& c : {Case{"missing.zip", "status 404", false}, Case{"refuse/valid.zip", "download failed", false},
                          Case{"reset/valid.zip", "download failed", true}}) {
        SCOPED_TRACE(c.path);
        outcome = {};
        const Outcome& result = download(c.path);
        // Only a 404 names its status; the other failures share the generic "download failed"
        // text.
        EXPECT_TRUE(result.failed.contains(QLatin1String(c.reason))) << result.failed.toStdString();
        EXPECT_EQ(!result.progress.empty(), c.progressFirst);
        EXPECT_FALSE(result.unpacking);
        EXPECT_FALSE(downloader.busy());
    }
}

TEST_F(DownloaderTest, RefusedAddressesFailWithoutAnyRequest) {
    for (const char* url : {"", "http://downloads.zantaro.test/x.zip", "ftp://127.0.0.1/x.zip", "not a url"}) {
        SCOPED_TRACE(url);
        outcome = {};
        // startDownload accepts even these addresses; the refusal arrives as a downloadFailed
        // signal, and the server sees no request at all.
        ASSERT_TRUE(downloader.startDownload(QUrl(QString::fromLatin1(url))));
        ASSERT_TRUE(waitUntil([&] { return outcome.ended(); }));
        EXPECT_FALSE(outcome.failed.isEmpty());
    }
    EXPECT_EQ(testbed.archiveServer().requests(), 0u);
}

TEST_F(DownloaderTest, ASecondDownloadNeverStartsWhileOneRunsAndCancelEndsItQuietly) {
    ASSERT_TRUE(downloader.startDownload(QUrl(QString::fromStdString(testbed.updateArchiveUrl("stall/valid.zip")))));
    // While busy, startDownload returns false and sends nothing, which keeps the request count at
    // one.
    EXPECT_FALSE(downloader.startDownload(QUrl(QString::fromStdString(testbed.updateArchiveUrl("valid.zip")))));
    ASSERT_TRUE(waitUntil([&] { return !outcome.progress.empty(); }));
    EXPECT_EQ(testbed.archiveServer().requests(), 1u);

    downloader.cancel();
    // Cancel clears busy at once and, even after 300 ms, emits no end signal.
    EXPECT_FALSE(downloader.busy());
    spin(std::chrono::milliseconds(300));
    EXPECT_FALSE(outcome.ended());

    // A new download may follow.
    outcome = {};
    EXPECT_FALSE(download("valid.zip").finished.isEmpty());
}

TEST_F(DownloaderTest, AnUnsafeArchiveOrARefusedBundleFailsTheUnpackAndIsRemoved) {
    const Outcome& hostile = download("dotdot.zip");
    // The unpacking signal fires before the unsafe entry is refused.
    EXPECT_TRUE(hostile.unpacking);
    EXPECT_TRUE(hostile.unzipFailed.contains(QLatin1String("unsafe name"))) << hostile.unzipFailed.toStdString();

    QString checked;
    // The check receives the unpacked bundle's path; a non-empty return refuses the bundle and
    // becomes the unzipFailed reason word for word.
    downloader.setBundleCheck([&checked](const QString& bundle) {
        checked = bundle;
        return QStringLiteral("signature does not match");
    });
    outcome = {};
    const Outcome& refused = download("valid.zip");
    EXPECT_EQ(refused.unzipFailed, QStringLiteral("signature does not match"));
    ASSERT_FALSE(checked.isEmpty());
    // The refused bundle is deleted from disk.
    EXPECT_FALSE(QFileInfo::exists(checked));
}

}  // namespace
}  // namespace zantaro::test
