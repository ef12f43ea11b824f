// Secrets at rest where no keyring runs: the private fallback file.
#include "secrets_store.h"

#include "keyring_retry.h"
#include "private_file.h"
#include "support/fake_keyring.h"
#include "support/file_mode.h"
#include "support/process_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace zantaro::platform {
namespace {

using test::modeOf;

class SecretsFallback : public ::testing::Test {
protected:
    void SetUp() override {
        test::setEnvironment("XDG_DATA_HOME", home.path());
        // No keyring here: a session without a bus address gets the file.
        test::unsetEnvironment("ZANTARO_SECRETS_BACKEND");
        test::unsetEnvironment("DBUS_SESSION_BUS_ADDRESS");
        store.resetForTesting();
    }

    test::TempDir home;
    SecretsStore& store = SecretsStore::shared();
};

TEST_F(SecretsFallback, ASessionWithoutAKeyringUsesAPrivateFile) {
    EXPECT_EQ(store.backend(), SecretsBackend::File);
    test::setEnvironment("ZANTARO_SECRETS_BACKEND", "file");
    test::setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    store.resetForTesting();
    EXPECT_EQ(store.backend(), SecretsBackend::File);

    ASSERT_TRUE(store.write(QStringLiteral("KEY_SAVE_ACCESS_TOKEN"), QByteArray("{\"token\":\"s3cret\"}")));
    auto file = SecretsStore::fallbackFilePath();
    EXPECT_EQ(file, home.path() / "Zantaro" / "secrets");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    // Stored encoded, so a glance at the file does not show the token.
    EXPECT_EQ(readWholeFile(file)->find("s3cret"), std::string::npos);
}

TEST_F(SecretsFallback, ValuesRoundTripPersistAndAreRemovedOneByOne) {
    QByteArray binary("\x00\x01\xff token", 10);
    ASSERT_TRUE(store.write(QStringLiteral("a"), QByteArray("first")));
    ASSERT_TRUE(store.write(QStringLiteral("b"), binary));
    ASSERT_TRUE(store.write(QStringLiteral("a"), QByteArray("second")));
    store.resetForTesting();  // as after a restart
    EXPECT_EQ(store.read(QStringLiteral("a")), QByteArray("second"));
    EXPECT_EQ(store.read(QStringLiteral("b")), binary);
    EXPECT_EQ(store.read(QStringLiteral("missing")), std::nullopt);

    EXPECT_TRUE(store.remove(QStringLiteral("a")));
    EXPECT_TRUE(store.remove(QStringLiteral("a")));
    EXPECT_EQ(store.read(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(store.read(QStringLiteral("b")), binary);
}

TEST_F(SecretsFallback, ADamagedFileReadsAsEmptyAndTheNextWriteReplacesIt) {
    ASSERT_TRUE(store.write(QStringLiteral("a"), QByteArray("x")));
    for (const char* damage : {"not json", "[1,2]", "{\"a\": 5}", "{\"a\": \"***\"}"}) {
        std::ofstream(SecretsStore::fallbackFilePath(), std::ios::trunc) << damage;
        EXPECT_EQ(store.read(QStringLiteral("a")), std::nullopt) << damage;
    }
    ASSERT_TRUE(store.write(QStringLiteral("a"), QByteArray("y")));
    EXPECT_EQ(store.read(QStringLiteral("a")), QByteArray("y"));
    EXPECT_EQ(modeOf(SecretsStore::fallbackFilePath()), 0600u);
}

TEST_F(SecretsFallback, AFolderWhereTheFileBelongsReadsAsEmptyAndRefusesWrites) {
    std::filesystem::create_directories(SecretsStore::fallbackFilePath());
    std::ofstream(SecretsStore::fallbackFilePath() / "in-the-way") << "x";
    EXPECT_EQ(store.read(QStringLiteral("a")), std::nullopt);
    EXPECT_FALSE(store.write(QStringLiteral("a"), QByteArray("x")));
}

TEST_F(SecretsFallback, WritersOnSeveralThreadsLoseNoEntry) {
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([this, i] { store.write(QString::number(i), QByteArray::number(i * 7)); });
    }
    for (auto& writer : writers) writer.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(store.read(QString::number(i)), QByteArray::number(i * 7));
}

// Runs that find the keyring present or away, one after another, as restarts
// of the application on the same desktop.
class SecretsAcrossRuns : public ::testing::Test {
protected:
    void SetUp() override {
        test::setEnvironment("XDG_DATA_HOME", home.path());
        test::unsetEnvironment("ZANTARO_SECRETS_BACKEND");
        store.setKeyringForTesting(&keyring);
    }
    void TearDown() override { store.setKeyringForTesting(nullptr); }

    // A new run: the store chooses its backend again.
    void nextRun(bool keyringAnswers) {
        keyring.setAnswering(keyringAnswers);
        store.resetForTesting();
    }

    const QString key = QStringLiteral("KEY_SAVE_ACCESS_TOKEN");
    test::TempDir home;
    test::FakeKeyring keyring;
    SecretsStore& store = SecretsStore::shared();
};

TEST_F(SecretsAcrossRuns, ASignOutOnTheFileStoreHoldsWhenALaterRunReachesTheKeyring) {
    for (bool undated : {false, true}) {
        SCOPED_TRACE(undated ? "a copy saved before copies were dated" : "a dated copy");
        nextRun(true);
        if (undated) {
            keyring.put(key, QByteArray("old-token"));
        } else {
            ASSERT_TRUE(store.write(key, QByteArray("old-token")));
            EXPECT_EQ(store.backend(), SecretsBackend::Keyring);
        }
        ASSERT_TRUE(keyring.holds(key));

        nextRun(false);
        EXPECT_EQ(store.backend(), SecretsBackend::File);
        EXPECT_FALSE(store.remove(key)) << "the keyring's copy is still there";
        EXPECT_EQ(store.readChecked(key).status, SecretRead::Status::Absent);

        nextRun(true);
        EXPECT_EQ(store.read(key), std::nullopt);
        EXPECT_FALSE(keyring.holds(key)) << "the reaching run finishes the removal";
    }
}

TEST_F(SecretsAcrossRuns, ASignOutWhoseKeyringRemovalTimedOutHoldsInTheNextRun) {
    nextRun(true);
    ASSERT_TRUE(store.write(key, QByteArray("old-token")));
    keyring.setAnswering(false);  // the keyring stalls during the sign-out
    EXPECT_FALSE(store.remove(key));
    EXPECT_EQ(store.read(key), std::nullopt);

    for (bool keyringAnswers : {true, false}) {
        nextRun(keyringAnswers);
        EXPECT_EQ(store.readChecked(key).status, SecretRead::Status::Absent) << keyringAnswers;
    }
}

TEST_F(SecretsAcrossRuns, TheNewestCopyWinsWhicheverStoreHoldsIt) {
    nextRun(true);
    ASSERT_TRUE(store.write(key, QByteArray("keyring-first")));
    nextRun(false);  // a run on the file store signs in again
    ASSERT_TRUE(store.write(key, QByteArray("file-newer")));
    nextRun(true);
    EXPECT_EQ(store.read(key), QByteArray("file-newer"));
    ASSERT_TRUE(store.write(key, QByteArray("keyring-newest")));
    nextRun(true);
    EXPECT_EQ(store.read(key), QByteArray("keyring-newest"));
    nextRun(false);
    // The keyring's copy is out of reach and the file holds none.
    EXPECT_EQ(store.readChecked(key).status, SecretRead::Status::Unavailable);
    EXPECT_EQ(store.read(key), std::nullopt);
}

TEST_F(SecretsAcrossRuns, ASignOutOnTheKeyringHoldsForALaterRunOnTheFileStore) {
    nextRun(false);
    ASSERT_TRUE(store.write(key, QByteArray("file-token")));
    nextRun(true);
    EXPECT_EQ(store.read(key), QByteArray("file-token"));
    EXPECT_TRUE(store.remove(key));
    nextRun(false);
    EXPECT_EQ(store.readChecked(key).status, SecretRead::Status::Absent);
    nextRun(true);
    EXPECT_EQ(store.readChecked(key).status, SecretRead::Status::Absent);
}

// The file's record of `key` (a dated value or a removal mark), if any.
QJsonObject fileRecord(const QString& key) {
    const auto bytes = readWholeFile(SecretsStore::fallbackFilePath());
    if (!bytes) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(*bytes)).object().value(key).toObject();
}

// A secret saved while the keyring did not answer waits in the file; the
// first read the keyring answers moves it there, and it leaves the file only
// once the keyring holds it or a newer copy.
TEST_F(SecretsAcrossRuns, ASecretKeptInTheFileMovesIntoTheKeyringOnceItAnswers) {
    struct Case {
        const char* what;
        // Done to the keyring after the save and before it answers.
        std::function<void(const QJsonObject& saved)> meanwhile;
        bool answers;
        QByteArray reads;
        bool fileKeepsIt;
    };
    const Case cases[] = {
        {"a keyring that holds none", [](const QJsonObject&) {}, true, "file-kept", false},
        {"the save reached the keyring too (a stop before the file let it go)",
         [&](const QJsonObject& saved) { keyring.put(key, QJsonDocument(saved).toJson(QJsonDocument::Compact)); },
         true, "file-kept", false},
        {"the keyring took a newer copy meanwhile",
         [&](const QJsonObject& saved) {
             QJsonObject newer{{QStringLiteral("at"), saved.value(QStringLiteral("at")).toDouble() + 1},
                               {QStringLiteral("value"), QString::fromLatin1(QByteArray("keyring-newer").toBase64())}};
             keyring.put(key, QJsonDocument(newer).toJson(QJsonDocument::Compact));
         },
         true, "keyring-newer", false},
        {"a keyring that still does not answer", [](const QJsonObject&) {}, false, "file-kept", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextRun(true);
        ASSERT_TRUE(store.remove(key));
        keyring.setAnswering(false);
        ASSERT_TRUE(store.write(key, QByteArray("file-kept")));
        const QJsonObject saved = fileRecord(key);
        ASSERT_TRUE(saved.contains(QStringLiteral("value")));
        c.meanwhile(saved);
        keyring.setAnswering(c.answers);

        EXPECT_EQ(store.read(key), c.reads);
        EXPECT_EQ(fileRecord(key).contains(QStringLiteral("value")), c.fileKeepsIt);
        EXPECT_EQ(store.keepsSecretsForKeyring(), c.fileKeepsIt);
        EXPECT_EQ(store.moveSecretsToKeyring(SecretsStore::Clock::now() + SecretsStore::KeyringLimit), !c.fileKeepsIt);
        if (c.fileKeepsIt) continue;
        nextRun(true);
        EXPECT_EQ(store.read(key), c.reads) << "the keyring lost it";
    }
}

// Whoever saved them (the proxy login's password, the tokens), every secret
// the file kept while the keyring did not answer moves into the keyring once
// it answers, with nobody saving or reading it again: the store tries on its
// own after each pause of the keyring's retry schedule, and at once when a
// read of another key finds the keyring answering.
TEST_F(SecretsAcrossRuns, EverySecretKeptInTheFileMovesIntoTheKeyringOnItsOwnOnceItAnswers) {
    using std::chrono::milliseconds;
    const QStringList keys{QStringLiteral("PASSWORD-AUTH-PROXY"), QStringLiteral("KEY_SAVE_REFRESH_TOKEN")};
    struct Case {
        const char* what;
        milliseconds pause;          // the retry schedule's every pause
        std::function<void()> once;  // done once the keyring answers
    };
    const Case cases[] = {
        {"nothing asked of the store", milliseconds(20), [] {}},
        {"a read of another key, the pauses far longer than the wait", std::chrono::minutes(10),
         [&] { EXPECT_EQ(store.read(key), QByteArray("read-at-once")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keyring::RetryPauses::setForTesting(c.pause, c.pause);
        nextRun(false);
        ASSERT_TRUE(store.write(key, QByteArray("read-at-once")));
        for (const QString& kept : keys) ASSERT_TRUE(store.write(kept, kept.toUtf8()));
        ASSERT_TRUE(store.keepsSecretsForKeyring());
        keyring.setAnswering(true);
        c.once();

        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto moved = [&] {
            for (const QString& kept : keys) {
                if (!keyring.holds(kept) || fileRecord(kept).contains(QStringLiteral("value"))) return false;
            }
            return true;
        };
        while (!moved() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
        EXPECT_TRUE(moved()) << "the file still keeps them";
        keyring.setAnswering(false);
        for (const QString& kept : keys) EXPECT_EQ(store.read(kept), std::nullopt) << kept.toStdString();
        keyring.setAnswering(true);
        for (const QString& kept : keys) EXPECT_EQ(store.read(kept), kept.toUtf8()) << kept.toStdString();
        for (const QString& kept : keys) ASSERT_TRUE(store.remove(kept));
    }
    keyring::RetryPauses::resetForTesting();
}

// A move the keyring answers but does not take (it refuses the writes) leaves
// the secrets in the file, and the store tries again on its own after the
// schedule's pause until the keyring takes them, with nobody reading or
// saving anything meanwhile.
TEST_F(SecretsAcrossRuns, SecretsAMoveCouldNotWriteIntoTheKeyringMoveOnTheStoresNextTry) {
    using std::chrono::milliseconds;
    keyring::RetryPauses::setForTesting(milliseconds(20), milliseconds(20));
    nextRun(false);
    ASSERT_TRUE(store.write(key, QByteArray("kept-in-the-file")));
    ASSERT_TRUE(store.keepsSecretsForKeyring());
    keyring.refuseWrites(3);
    keyring.setAnswering(true);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto moved = [&] { return keyring.holds(key) && !fileRecord(key).contains(QStringLiteral("value")); };
    while (!moved() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(keyring.writesRefused(), 3) << "no move reached the keyring's refusals";
    EXPECT_TRUE(moved()) << "the file still keeps it after the keyring refused a move";
    keyring.setAnswering(false);
    EXPECT_EQ(store.readChecked(key).status, SecretRead::Status::Unavailable) << "the file still keeps a copy";
    keyring.setAnswering(true);
    EXPECT_EQ(store.read(key), QByteArray("kept-in-the-file"));
    keyring::RetryPauses::resetForTesting();
}

// One schedule for whatever asks the keyring again: 1 s, doubling with each
// pause taken, up to 30 s; an answer starts it over.
TEST(KeyringRetryPauses, StartAtOneSecondAndDoubleUpToThirtyUntilTheKeyringAnswers) {
    using std::chrono::seconds;
    keyring::RetryPauses pauses;
    const seconds expected[] = {seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(30), seconds(30)};
    for (const seconds pause : expected) EXPECT_EQ(pauses.take(), pause);
    pauses.reset();
    EXPECT_EQ(pauses.take(), seconds(1));
    EXPECT_EQ(pauses.take(), seconds(2));
}

TEST(PrivateFile, WritesWholeFilesOfMode0600AndLeavesNoTemporaryBehind) {
    test::TempDir folder;
    auto path = folder.path() / "made" / "file";
    ASSERT_TRUE(writePrivateFile(path, "one"));
    ASSERT_TRUE(writePrivateFile(path, "two"));
    EXPECT_EQ(readWholeFile(path), "two");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(path.parent_path()), 0700u);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(readWholeFile(folder.path() / "absent"), std::nullopt);
    EXPECT_FALSE(writePrivateFile("/proc/zantaro-no/file", "x"));
}

}  // namespace
}  // namespace zantaro::platform
