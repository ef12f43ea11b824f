// The update road through the progress popup's model, against the testbed's
// archives, with a fake signature check and a fake updater.
#include "update/download_process_view_model.h"

#include "app/update/scripted_helper_server.h"
#include "app/update/update_fixture.h"
#include "update/helper_hand_over.h"

#include "shell/settings/settings_store.h"

#include "support/temp_dir.h"

#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace zantaro::test {
namespace {

using update::DownloadProcessViewModel;
using update::UpdateServices;

using UpdateRoad = UpdateRoadTest;

TEST_F(UpdateRoad, AGoodArchiveIsVerifiedAndHandedToTheUpdaterThenTheApplicationQuits) {
    DownloadProcessViewModel model;
    // Before start() the state string is the bare "downloading" label, with no sizes in it yet.
    EXPECT_EQ(model.stateString(), QStringLiteral("downloading"));
    runToEnd(model);

    EXPECT_EQ(failures(), 0u);
    EXPECT_EQ(model.nextVersion(), QStringLiteral("1.2.0"));
    EXPECT_EQ(model.titleText(), QStringLiteral("Update Zantaro version 1.2.0"));
    // ASSERT rather than EXPECT, so the later installRequests[0] reads never index an empty list;
    // the one install request must be exactly the path the verifier approved.
    ASSERT_EQ(verifier->verified().size(), 1);
    ASSERT_EQ(handOver->installRequests, verifier->verified());
    // One flag per install request: {true} means one request was made, and the bundle still
    // existed when it was handed over, even though it is gone afterwards.
    EXPECT_EQ(handOver->bundleWasThere, QList<bool>{true});
    // Once the updater has its copy, the download's folder goes, bundle and all.
    EXPECT_FALSE(QFileInfo::exists(handOver->installRequests[0]));
    // Two path() calls climb from the bundle to the download folder; for example,
    // T/zantaro-update-x/d/Zantaro.app gives T/zantaro-update-x.
    const QString downloadFolder = QFileInfo(QFileInfo(handOver->installRequests[0]).path()).path();
    // The prefix check keeps the missing-folder check from passing on some unrelated folder that a
    // wrong climb might reach.
    EXPECT_TRUE(QFileInfo(downloadFolder).fileName().startsWith(QStringLiteral("zantaro-update-")))
        << downloadFolder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(downloadFolder));
    EXPECT_EQ(quits, 1);
    // The version being installed is stored in settings before the quit.
    EXPECT_EQ(shell::settings::read(shell::settings::nextVersionUpdate), QStringLiteral("1.2.0"));
    EXPECT_EQ(model.stateString(), QStringLiteral("Installing"));
    EXPECT_TRUE(model.isDisableCancel());
    // The percentage reaches 100 only after the other results are in, so it is waited for rather
    // than read once.
    EXPECT_TRUE(waitUntil([&] { return model.percent() == 100; }));
    // Cancel does nothing once the bundle is delivered.
    model.cancel();
    EXPECT_FALSE(model.isCancel());
}

// slow/valid.zip is served with its length; the download maps onto 0 to 90 percent, so 10 MiB of
// 50 MiB shows 18 and the full archive shows 90.
TEST_F(UpdateRoad, ProgressWithALengthShowsSizesAndAShareOfNinety) {
    offer("slow/valid.zip");
    DownloadProcessViewModel model;
    QStringList states;
    QList<int> percents;
    // Every state and percentage change is recorded in the order the signals fire.
    QObject::connect(&model, &DownloadProcessViewModel::stateStringChanged, &model,
                     [&] { states.append(model.stateString()); });
    QObject::connect(&model, &DownloadProcessViewModel::percentChanged, &model,
                     [&] { percents.append(model.percent()); });
    runToEnd(model);

    EXPECT_EQ(quits, 1);
    ASSERT_GE(states.size(), 3);
    // The first status has the form "x.xx MB / 2.yy MB - ... remaining"; the " MB / 2." part holds
    // only for an archive between 2 and 3 MB.
    EXPECT_TRUE(states[0].contains(QStringLiteral(" MB / 2.")) && states[0].endsWith(QStringLiteral("remaining")))
        << states[0].toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("Installing")));
    for (int percent : percents) EXPECT_TRUE(percent >= 0 && percent <= 100) << percent;
    EXPECT_TRUE(percents.contains(90));
    EXPECT_FALSE(model.indeterminate());
}

// nolength/valid.zip is served without a length, so no share or remaining time can be computed.
TEST_F(UpdateRoad, ProgressWithoutALengthIsIndeterminateWithNoInventedNumbers) {
    offer("nolength/valid.zip");
    DownloadProcessViewModel model;
    bool sawIndeterminate = false;
    QStringList states;
    QObject::connect(&model, &DownloadProcessViewModel::stateStringChanged, &model, [&] {
        states.append(model.stateString());
        sawIndeterminate = sawIndeterminate || model.indeterminate();
        // This is checked at every state change, so at no point is a percentage made up from an
        // unknown total.
        EXPECT_EQ(model.percent(), 0);
    });
    runToEnd(model);

    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(sawIndeterminate);
    for (const QString& state : states) {
        // A '-' would be the separator before a remaining time, or a negative size; neither may
        // appear without a length.
        EXPECT_FALSE(state.contains(QLatin1Char('-')) && state != QStringLiteral("Installing")) << state.toStdString();
        // "nan" or "inf" would come from dividing by the unknown total.
        EXPECT_FALSE(state.contains(QStringLiteral("nan")) || state.contains(QStringLiteral("inf")));
    }
}

TEST_F(UpdateRoad, FailedTransfersFailAtOnceNotThroughTheWatchdog) {
    // The four cases are a 404, a refused connection, a reset in mid-transfer and an empty path;
    // each must end with one failure well before the minute-long stall limit.
    for (const char* path : {"missing.zip", "refuse/valid.zip", "reset/valid.zip", ""}) {
        SCOPED_TRACE(path);
        offer(path);
        // Failures add up over the loop, so each case is measured from its own starting count.
        const size_t before = failures();
        DownloadProcessViewModel model;
        runToEnd(model);  // the stall limit is a minute here
        EXPECT_EQ(failures(), before + 1);
        EXPECT_FALSE(model.installing());
    }
    EXPECT_TRUE(handOver->installRequests.isEmpty());
}

TEST_F(UpdateRoad, TheWatchdogFailsAStalledDownload) {
    // Long enough for the first half of the archive to arrive on a busy machine.
    UpdateServices::shared().stallLimit = std::chrono::milliseconds(1500);
    offer("stall/valid.zip");
    DownloadProcessViewModel model;
    runToEnd(model);
    EXPECT_EQ(failures(), 1u);
    // A watchdog failure also leaves the cancel flag set, unlike the delivered case, where cancel
    // is ignored.
    EXPECT_TRUE(model.isCancel());
    EXPECT_FALSE(model.installing());
    EXPECT_TRUE(model.stateString().contains(QStringLiteral(" MB / ")));  // it had started
}

TEST_F(UpdateRoad, CancelStopsTheTransferAndIsNoFailure) {
    offer("stall/valid.zip");
    DownloadProcessViewModel model;
    model.start();
    // Waiting for " MB" makes sure the cancel hits a transfer that is really running.
    ASSERT_TRUE(waitUntil([&] { return model.stateString().contains(QStringLiteral(" MB")); }));
    model.cancel();
    EXPECT_TRUE(model.isCancel());
    EXPECT_FALSE(model.installing());
    // The 300 ms pause gives any late failure signal time to arrive and be counted.
    spin(std::chrono::milliseconds(300));
    EXPECT_EQ(failures(), 0u);
    EXPECT_TRUE(handOver->installRequests.isEmpty());
}

TEST_F(UpdateRoad, ASecondStartWhileInstallingStartsNothing) {
    offer("stall/valid.zip");
    DownloadProcessViewModel model;
    model.start();
    // The second start() is only issued once the first request has reached the server, so the two
    // overlap.
    ASSERT_TRUE(waitUntil([&] { return testbed.archiveServer().requests() == 1; }));
    model.start();
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(testbed.archiveServer().requests(), 1u);
    // The hand-over is prepared once, which shows that the second start began no second road.
    EXPECT_EQ(handOver->prepared, 1);
    // Ends the stalled transfer before the model is destroyed.
    model.cancel();
}

TEST_F(UpdateRoad, RefusedVersionsAndBundlesNeverReachTheUpdater) {
    struct Case {
        const char* name;
        std::string code;            // the offered version's code
        update::Verification check;  // what the signature check says
        bool downloads;
    };
    // An older signed archive offered under a high number is refused by the
    // real check (manifest_verifier_test.cpp), where the version is signed.
    const Case cases[] = {
        {"older than the running build", "100", {}, false},
        {"not a number", "1.2.0", {}, false},
        {"no code", "", {}, false},
        {"the signature fails", "120", {QStringLiteral("digest mismatch: bin/zantaro"), {}}, true},
        {"no signed version", "120", {{}, {}}, true},
        {"the signed version is not a number", "120", {{}, QStringLiteral("abc")}, true},
    };
    // The running build's code is 110: "100" is older and is refused before any download, while
    // "120" passes and reaches the signature check. Codes that are not numbers, or an empty code,
    // are refused before downloading as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offer("valid.zip", c.code);
        verifier->answer(c.check);
        // Server requests and failures add up over the cases, so each case is measured from its
        // own starting counts.
        const size_t requestsBefore = testbed.archiveServer().requests();
        const size_t before = failures();
        DownloadProcessViewModel model;
        runToEnd(model);
        EXPECT_EQ(failures(), before + 1);
        // The request count grows exactly in the cases that are expected to download.
        EXPECT_EQ(testbed.archiveServer().requests() > requestsBefore, c.downloads);
    }
    EXPECT_TRUE(handOver->installRequests.isEmpty());
    EXPECT_EQ(quits, 0);

    // The same build again is no downgrade.
    offer("valid.zip", "110");
    // The offered and signed codes both equal the running 110, and that passes: an equal code is
    // not treated as a downgrade.
    verifier->answer({{}, QStringLiteral("110")});
    DownloadProcessViewModel model;
    runToEnd(model);
    EXPECT_EQ(quits, 1);
}

TEST_F(UpdateRoad, AnUpdaterThatIsNotReadyOrRefusesFailsTheUpdate) {
    // An updater that cannot be prepared stops the road before any archive is requested.
    handOver->prepareError = QStringLiteral("authorization refused");
    {
        DownloadProcessViewModel model;
        runToEnd(model);
        EXPECT_EQ(failures(), 1u);
        EXPECT_EQ(testbed.archiveServer().requests(), 0u);
    }
    handOver->prepareError.clear();
    // This time the updater accepts the hand-over but answers the install request with a refusal,
    // so one request is made, the failure count reaches two and there is no quit.
    handOver->installAnswer = {false, QStringLiteral("ERROR"), QStringLiteral("READ_ONLY")};
    DownloadProcessViewModel model;
    runToEnd(model);
    EXPECT_EQ(failures(), 2u);
    EXPECT_EQ(handOver->installRequests.size(), 1);
    EXPECT_EQ(quits, 0);
}

// The real updater client, against an updater that is current but never
// answers the install request: the request's time limit (shortened here)
// ends the road in the failure popup instead of leaving "Installing" up.
TEST_F(UpdateRoad, AnInstallRequestTheUpdaterNeverAnswersEndsInTheFailurePopup) {
    using platform::helper::HelperRequest;
    TempDir temp;
    const auto folder = temp.path() / "install";
    std::filesystem::create_directories(folder / "bin");
    TempDir::write((folder / "bin/zantaro-updater").string(), "the updater of this folder\n");
    // The identity is derived from this folder's updater file; the script answers GetVersion with
    // it, so the updater counts as current, and gives no answer to any other request.
    const auto identity = update::bundledHelperIdentity(QString::fromStdString(folder.string()));
    ScriptedHelperServer server(temp.file("updater.sock"));
    ASSERT_TRUE(server.listening());
    server.setScript([&](const HelperRequest& request) {
        return request.kind == HelperRequest::Kind::GetVersion
                   ? ScriptedHelperServer::version(identity.version.toStdString(), identity.digest.toStdString())
                   : ScriptedHelperServer::silence();
    });
    update::HelperEndpoint endpoint{QString::fromStdString(server.path()), ::geteuid(), std::chrono::seconds(5),
                                    std::chrono::milliseconds(300)};
    // Replaces the fixture's fake hand-over with the real client, pointed at the scripted socket.
    UpdateServices::shared().handOver =
        std::make_shared<update::HelperHandOver>(update::HelperInstallSettings{endpoint, QString::fromStdString(folder.string())});

    DownloadProcessViewModel model;
    runToEnd(model);
    EXPECT_EQ(failures(), 1u);
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(model.installing());
    const auto events = server.events();
    // rfind(prefix, 0) == 0 is a starts-with test; exactly one install request means it was sent
    // once and not retried after its time limit ran out.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& event) { return event.rfind("installToPath ", 0) == 0; }),
              1);
}

}  // namespace
}  // namespace zantaro::test
