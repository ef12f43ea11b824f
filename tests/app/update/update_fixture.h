// A running testbed with its update archives, private settings, and the
// update road's services replaced by recording fakes: a verifier and an
// updater hand-over whose answers a test chooses, a short stall limit and no
// real quitting.
#pragma once

#include "update/download_process_view_model.h"
#include "update/update_services.h"

#include "app/shell/event_recorder.h"
#include "app/shell/shell_fixture.h"
#include "app/support/qt_wait.h"
#include "testbed/testbed.h"

#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace zantaro::test {

class FakeVerifier : public update::UpdateVerifier {
public:
    update::Verification verify(const QString& bundleFolder) override {
        std::lock_guard lock(mutex_);
        verified_.append(bundleFolder);
        return answer_;
    }
    void answer(update::Verification verification) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(verification);
    }
    QStringList verified() {
        std::lock_guard lock(mutex_);
        return verified_;
    }

private:
    std::mutex mutex_;
    // Signed, naming the version the service offers.
    update::Verification answer_{{}, QStringLiteral("120")};
    QStringList verified_;
};

class FakeHandOver : public update::UpdateHandOver {
public:
    void prepareUpdater(std::function<void(const QString&)> done) override {
        ++prepared;
        done(prepareError);
    }
    void requestInstall(const QString& bundleFolder,
                        std::function<void(const update::InstallAnswer&)> answer) override {
        installRequests.append(bundleFolder);
        bundleWasThere.append(QFileInfo(bundleFolder).isDir());
        answer(installAnswer);
    }

    QString prepareError;
    update::InstallAnswer installAnswer{true, {}, {}};
    int prepared = 0;
    QStringList installRequests;
    QList<bool> bundleWasThere;  // at each request
};

class UpdateRoadTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        testbed::ArchiveServer::archive("valid");
        testbed.start();
        saved = update::UpdateServices::shared();
        auto& services = update::UpdateServices::shared();
        services.verifier = verifier;
        services.handOver = handOver;
        services.runningBuild = [this] { return runningBuild; };
        services.versionRecord = [this] { return record; };
        services.quitApplication = [this] { ++quits; };
        services.quitDelay = std::chrono::milliseconds(0);
        services.stallLimit = std::chrono::seconds(60);  // tests that want the watchdog shorten it
        offer("valid.zip");
    }

    void TearDown() override {
        update::UpdateServices::shared() = saved;
        testbed.stop();
        ShellTest::TearDown();
    }

    // The service offers version "1.2.0" (code 120) whose update is that archive.
    void offer(const std::string& archivePath, const std::string& code = "120") {
        models::VersionModel version;
        version.name = "1.2.0";
        version.versionCode = code;
        version.urlUpdate = archivePath.empty() ? std::string() : testbed.updateArchiveUrl(archivePath);
        version.urlDownload = "https://downloads.zantaro.test/full.zip";
        models::ContentUpdate content;
        content.language = "en";
        content.changeLog = "Faster forwarding.\r\n\n  Fixes.  ";
        version.contents = std::vector{content};
        record = models::AppVersionResult{std::nullopt, std::vector{version}};
    }

    // Until the model ends the road one way or the other.
    void runToEnd(update::DownloadProcessViewModel& model) {
        const int quitsBefore = quits;
        model.start();
        ASSERT_TRUE(waitUntil([&] { return quits > quitsBefore || !model.installing(); }, std::chrono::seconds(20)));
        spin(std::chrono::milliseconds(50));  // the failure's notification is posted on the next turn
    }

    size_t failures() const { return events.named(QStringLiteral("downloadFail")).size(); }

    testbed::Testbed testbed;
    std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
    std::shared_ptr<FakeHandOver> handOver = std::make_shared<FakeHandOver>();
    QString runningBuild = QStringLiteral("110");
    std::optional<models::AppVersionResult> record;
    int quits = 0;
    EventRecorder events;

private:
    update::UpdateServices saved;
};

}  // namespace zantaro::test
