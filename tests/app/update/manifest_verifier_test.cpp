// The real signature check: on a signed folder in a temporary directory, and
// on the update road against the testbed's signed, tampered, unsigned and
// foreign-key archives, with only the updater faked.
#include "update/manifest_verifier.h"

#include "app/update/update_fixture.h"

#include "publisher_key.h"
#include "shell/base/app_events.h"
#include "support/signed_folder.h"

#include <QCoreApplication>
#include <QFile>

namespace zantaro::test {
namespace {

using update::DownloadProcessViewModel;
using update::ManifestVerifier;
using update::UpdateServices;

// Converts a filesystem path to a QString through QFile::decodeName, so the path's bytes are
// decoded with Qt's file-name encoding rather than taken as UTF-8.
QString qtPath(const std::filesystem::path& path) {
    return QFile::decodeName(path.c_str());
}

// Gives each test its own temporary directory holding a sample install that is already signed
// before the test body runs.
class ManifestVerifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty temporary path would make the install folder relative to the working directory.
        ASSERT_FALSE(dir.path().empty());
        makeSampleInstall(folder);
        ASSERT_TRUE(signFolder(folder));
    }

    // Declared before folder on purpose: members are built in declaration order, and folder is
    // computed from dir.path().
    TempDir dir;
    std::filesystem::path folder = dir.path() / "Zantaro.app";
};

TEST_F(ManifestVerifierTest, AcceptsAFolderSignedByItsKeyAndNamesItsSignedVersion) {
    // Signs again, this time naming version 10203, so the verifier's reported version can be
    // matched exactly.
    ASSERT_TRUE(signFolder(folder, 10203));
    // An empty error means the folder was accepted; versionCode is the version the signature
    // covers, here "10203".
    const update::Verification verified = ManifestVerifier(throwawayKeyPair().publicKeyHex).verify(qtPath(folder));
    EXPECT_EQ(verified.error, QString());
    EXPECT_EQ(verified.versionCode, QStringLiteral("10203"));
}

TEST_F(ManifestVerifierTest, RefusesWhatItsKeyDoesNotVouchFor) {
    // One way to spoil the check: change is applied after signing, and key is what the verifier is
    // built with.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string key;
    };
    const Case cases[] = {
        {"a changed file", [&] { TempDir::write((folder / "share/zantaro/notes.txt").string(), "changed\n"); },
         throwawayKeyPair().publicKeyHex},
        {"an added file", [&] { writeFileWithMode(folder / "bin/extra", "x", 0755); }, throwawayKeyPair().publicKeyHex},
        {"no signature", [&] { std::filesystem::remove(folder / platform::SignatureFileName); },
         throwawayKeyPair().publicKeyHex},
        {"another key", [] {}, platform::generateEd25519KeyPair()->publicKeyHex},
        {"the publisher's key", [] {}, std::string(platform::PublisherPublicKey)},
        {"no key at all", [] {}, std::string()},
    };
    // Every row must end in a refusal carrying the common prefix and no version.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a freshly signed folder so that one row's change cannot spill into the
        // next.
        TempDir fresh;
        // The lambdas capture folder by reference, so reassigning it here points their changes at
        // this case's copy.
        folder = fresh.path() / "Zantaro.app";
        makeSampleInstall(folder);
        ASSERT_TRUE(signFolder(folder));
        c.change();
        const update::Verification verified = ManifestVerifier(c.key).verify(qtPath(folder));
        EXPECT_TRUE(verified.error.startsWith(QStringLiteral("the update failed its signature check: ")))
            << verified.error.toStdString();
        // A refused folder names no version, even when its manifest holds one.
        EXPECT_EQ(verified.versionCode, QString());
    }
}

TEST(UpdateServicesDefaults, TheApplicationChecksUpdatesAgainstThePublisherKey) {
    // The shared service set must use the real manifest check, not some other verifier type.
    EXPECT_NE(dynamic_cast<ManifestVerifier*>(UpdateServices::shared().verifier.get()), nullptr);
    // A build without a publisher key of its own says so and refuses all.
    EXPECT_EQ(UpdateServices::shared().verifier->refusesEverything().isEmpty(), !platform::PublisherPublicKey.empty());
    // An empty key makes refusesEverything return the full reason, naming the build option; a
    // non-empty key returns an empty string.
    EXPECT_EQ(ManifestVerifier(std::string()).refusesEverything(),
              QStringLiteral("the update failed its signature check: this build carries no publisher key of its own "
                             "(build option ZANTARO_PUBLISHER_KEY), so it refuses every update"));
    EXPECT_EQ(ManifestVerifier(throwawayKeyPair().publicKeyHex).refusesEverything(), QString());
    // A set made by hand still refuses everything until it is given a check.
    EXPECT_FALSE(UpdateServices{}.verifier->verify(QStringLiteral("/nonexistent")).error.isEmpty());
}

using KeylessUpdateRoad = UpdateRoadTest;

// Nothing is asked of the updater or the network: no password prompt, no
// download, for an update that could only be refused.
TEST_F(KeylessUpdateRoad, ABuildWithoutAPublisherKeyRefusesEveryUpdateBeforeItStarts) {
    // A keyless verifier is installed before the model exists, so the whole download road runs
    // under it.
    UpdateServices::shared().verifier = std::make_shared<ManifestVerifier>(std::string());
    DownloadProcessViewModel model;
    runToEnd(model);
    // Exactly one failure, and nothing past it: no updater preparation, no install request, no
    // archive download, no quit.
    EXPECT_EQ(failures(), 1u);
    EXPECT_FALSE(model.installing());
    EXPECT_EQ(handOver->prepared, 0);
    EXPECT_TRUE(handOver->installRequests.isEmpty());
    EXPECT_EQ(testbed.archiveServer().requests(), 0u);
    EXPECT_EQ(quits, 0);
}

// Trusts the key the testbed signs its archives with, so its signed archive can pass and the
// others cannot.
class SignedUpdateRoad : public UpdateRoadTest {
protected:
    void SetUp() override {
        UpdateRoadTest::SetUp();
        // Set after the base SetUp, so this verifier is the one in force for every test body.
        UpdateServices::shared().verifier = std::make_shared<ManifestVerifier>(testbed.updatePublicKey());
    }
};

TEST_F(SignedUpdateRoad, ASignedBundleIsHandedToTheUpdater) {
    offer("signed.zip");
    DownloadProcessViewModel model;
    runToEnd(model);

    EXPECT_EQ(failures(), 0u);
    // A single install request whose path ends in the bundle folder, followed by exactly one quit.
    ASSERT_EQ(handOver->installRequests.size(), 1);
    EXPECT_TRUE(handOver->installRequests[0].endsWith(QStringLiteral("/Zantaro.app")));
    EXPECT_EQ(quits, 1);
}

// The service's number is not signed; the manifest's is. An archive the
// publisher signed for an older version, offered as the newest (120, above
// the running 110), is refused, and the failure card says why.
TEST_F(SignedUpdateRoad, AnOlderSignedArchiveOfferedUnderAHighNumberIsRefusedWithAReason) {
    // archive is the file offered; reason is the exact text the model and the posted event must
    // both carry.
    struct Case {
        const char* archive;
        QString reason;
    };
    const Case cases[] = {
        {"older.zip", QStringLiteral("the update's signed version 90 is older than the running build 110")},
        {"unversioned.zip",
         QStringLiteral("the update failed its signature check: the manifest names no version (format "
                        "zantaro-manifest-1)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // The service advertises 120, above the running 110; only the version inside the signed
        // manifest is compared.
        offer(c.archive, "120");
        QVariantMap posted;
        // Captures the info posted with the downloadFail event so its reason can be compared with
        // the model's.
        auto observer = shell::AppEvents::shared().observe(
            QStringLiteral("downloadFail"), qApp, [&](const QVariantMap& info) { posted = info; });
        DownloadProcessViewModel model;
        runToEnd(model);
        // Disconnected each round because the lambda refers to posted, which is local to this
        // iteration.
        QObject::disconnect(observer);
        EXPECT_FALSE(model.installing());
        EXPECT_EQ(model.failReason(), c.reason);
        EXPECT_EQ(posted.value(QStringLiteral("reason")).toString(), c.reason);
    }
    // Two failures in all, one per row, and neither archive was installed.
    EXPECT_EQ(failures(), 2u);
    EXPECT_TRUE(handOver->installRequests.isEmpty());
    EXPECT_EQ(quits, 0);
}

TEST_F(SignedUpdateRoad, BundlesThePublisherDidNotSignNeverReachTheUpdater) {
    // Every archive here, valid.zip included, is expected to fail under the testbed's update key.
    for (const char* archive : {"tampered.zip", "unsigned.zip", "otherkey.zip", "valid.zip"}) {
        SCOPED_TRACE(archive);
        offer(archive);
        // failures() accumulates over the loop, so each round is checked against the count before
        // it.
        const size_t before = failures();
        DownloadProcessViewModel model;
        runToEnd(model);
        EXPECT_EQ(failures(), before + 1);
        EXPECT_FALSE(model.installing());
    }
    EXPECT_TRUE(handOver->installRequests.isEmpty());
    EXPECT_EQ(quits, 0);
}

}  // namespace
}  // namespace zantaro::test
