// The new-version dialog's model and the window's update popup flags.
#include "update/force_update_view_model.h"
#include "update/offered_version.h"
#include "update/update_popup_state.h"
#include "update/update_services.h"

#include "update/download_process_view_model.h"
#include "update/helper_hand_over.h"

#include "app/shell/shell_fixture.h"
#include "app/support/qt_wait.h"
#include "app/update/update_fixture.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/settings/settings_store.h"
#include "support/temp_dir.h"

namespace zantaro::test {
namespace {

// An offer as the main window's model raises it on the update road's cards:
// a forced one marks them too.
void offer(update::UpdateFlags& cards, bool forced) {
    if (forced) cards.setOpen(QString::fromLatin1(update::update_cards::forced), true);
    cards.setOpen(QString::fromLatin1(update::update_cards::offer), true);
}

using update::ForceUpdateViewModel;
using update::UpdatePopupState;
using update::UpdateServices;

// The updater as an installed copy has it, or a copy that cannot update
// itself (with why).
class StubHandOver : public update::UpdateHandOver {
public:
    void prepareUpdater(std::function<void(const QString&)> done) override { done(QString()); }
    void requestInstall(const QString&, std::function<void(const update::InstallAnswer&)> answer) override {
        answer({true, {}, {}});
    }
    QString cannotUpdateReason() override { return blocked; }
    QString blocked;
};

class UpdateDialogs : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        saved = UpdateServices::shared();
        UpdateServices::shared().versionRecord = [this] { return record; };
        UpdateServices::shared().handOver = handOver;
        // Whatever publisher key this build carries, the offer's own rules are under test.
        UpdateServices::shared().verifier = std::make_shared<FakeVerifier>();
    }
    void TearDown() override {
        UpdateServices::shared() = saved;
        ShellTest::TearDown();
    }

    std::optional<models::AppVersionResult> record;
    std::shared_ptr<StubHandOver> handOver = std::make_shared<StubHandOver>();
    UpdateServices saved;
};

TEST_F(UpdateDialogs, TheDialogShowsTheFirstOfferedVersionAndItsChangeLog) {
    ForceUpdateViewModel empty;
    EXPECT_EQ(empty.titleText(), QStringLiteral("New version 1.0.0"));
    EXPECT_EQ(empty.changeLogLines(), QStringList{QString()});
    empty.skipThisVersion();  // nothing named: nothing stored
    EXPECT_EQ(shell::settings::read(shell::settings::skipVersion), QString());

    models::VersionModel first;
    first.name = "1.2.0";
    models::ContentUpdate german{"de", "Schneller.\r\n\n  Fehler behoben.  "};
    models::ContentUpdate english{"en", "Faster."};
    first.contents = std::vector{german, english};
    models::VersionModel second;
    second.name = "1.1.0";
    record = models::AppVersionResult{std::nullopt, std::vector{first, second}};

    ForceUpdateViewModel model;
    EXPECT_EQ(model.titleText(), QStringLiteral("New version 1.2.0"));
    // The first entry, whatever its language; its carriage return and blanks trimmed, the empty line kept.
    EXPECT_EQ(model.changeLogLines(),
              (QStringList{QStringLiteral("Schneller."), QString(), QStringLiteral("Fehler behoben.")}));
    EXPECT_EQ(model.skipText(), QStringLiteral("Skip this version"));
    EXPECT_EQ(model.installLaterText(), QStringLiteral("Install on Next Launch"));
    EXPECT_EQ(model.updateNowText(), QStringLiteral("Update Now"));

    model.skipThisVersion();
    EXPECT_EQ(shell::settings::read(shell::settings::skipVersion), QStringLiteral("1.2.0"));
}

TEST_F(UpdateDialogs, VersionCodesAreWholeNumbersOrNothing) {
    EXPECT_EQ(update::versionCodeNumber(QStringLiteral("120")), 120);
    EXPECT_EQ(update::versionCodeNumber(QStringLiteral(" 7 ")), 7);
    EXPECT_EQ(update::versionCodeNumber(QStringLiteral("1.2.0")), std::nullopt);
    EXPECT_EQ(update::versionCodeNumber(QString()), std::nullopt);
    EXPECT_EQ(update::versionCodeNumber(QStringLiteral("12a")), std::nullopt);
}

TEST_F(UpdateDialogs, ThePopupFlagsFollowTheOfferTheDownloadAndTheResult) {
    update::UpdateFlags cards;
    UpdatePopupState state;
    state.setOwner(&cards);
    auto& events = shell::AppEvents::shared();

    offer(cards, false);
    EXPECT_TRUE(state.isShowUpdate());
    EXPECT_FALSE(state.isShowForceUpdate());
    state.closeUpdate();
    EXPECT_FALSE(state.isShowUpdate());

    offer(cards, false);
    state.updateNow();
    EXPECT_FALSE(state.isShowUpdate());
    EXPECT_TRUE(state.isShowUpdateProcess());
    state.downloadFailed();
    EXPECT_FALSE(state.isShowUpdateProcess());
    EXPECT_TRUE(state.showDownloadFail());
    state.updateNow();  // Retry
    EXPECT_FALSE(state.showDownloadFail());
    EXPECT_TRUE(state.isShowUpdateProcess());
    state.cancelDownload();  // Cancel is no failure
    EXPECT_FALSE(state.isShowUpdateProcess());
    EXPECT_FALSE(state.showDownloadFail());
    EXPECT_FALSE(state.isShowUpdate());

    events.post(QStringLiteral("onShowUpdateDone"));
    EXPECT_TRUE(state.isShowUpdateDone());
    state.closeResult();
    EXPECT_FALSE(state.isShowUpdateDone());

    // A forced offer cannot be closed, and comes back after a cancelled or failed attempt.
    offer(cards, true);
    EXPECT_TRUE(state.isShowUpdate());
    EXPECT_TRUE(state.isShowForceUpdate());
    state.closeUpdate();
    EXPECT_TRUE(state.isShowUpdate());
    state.updateNow();
    state.cancelDownload();
    EXPECT_TRUE(state.isShowUpdate());
    state.updateNow();
    state.downloadFailed();
    state.closeResult();
    EXPECT_TRUE(state.isShowUpdate());
}

// With an owner (the main window's model), the cards have one home: the
// state's steps land in the owner, and the owner's changes are the state's.
TEST_F(UpdateDialogs, ThePopupFlagsLiveInTheirOwner) {
    namespace cards = update::update_cards;
    update::UpdateFlags owner;
    UpdatePopupState state;
    int changes = 0;
    QObject::connect(&state, &UpdatePopupState::changed, [&] { ++changes; });
    state.setOwner(&owner);

    owner.setOpen(QString::fromLatin1(cards::offer), true);
    EXPECT_TRUE(state.isShowUpdate());
    EXPECT_GT(changes, 0);
    const auto open = [&](const char* card) { return owner.isOpen(QString::fromLatin1(card)); };
    state.updateNow();
    EXPECT_FALSE(open(cards::offer));
    EXPECT_TRUE(open(cards::progress));
    state.downloadFailed();
    EXPECT_FALSE(open(cards::progress));
    EXPECT_TRUE(open(cards::failed));
    offer(owner, true);
    EXPECT_TRUE(open(cards::forced));

    // A step never passes through a moment with no popup up.
    bool sawNone = false;
    QObject::connect(&owner, &update::UpdateFlags::popupsChanged, [&] {
        sawNone = sawNone || !(open(cards::offer) || open(cards::progress) || open(cards::done) || open(cards::failed));
    });
    state.updateNow();
    state.downloadDone();
    EXPECT_FALSE(sawNone);

    // Without its owner the state falls back to flags of its own.
    state.setOwner(nullptr);
    EXPECT_FALSE(state.isShowUpdateDone());
    EXPECT_TRUE(open(cards::done));
}

// A forced offer that arrives while a download runs is not dropped: the
// window marks the update forced without raising the offer over the
// download (home_view_model_test), and the offer comes back if that update
// fails or is cancelled.
TEST_F(UpdateDialogs, AForcedOfferDuringADownloadWaitsForItsEnd) {
    const QString forced = QString::fromLatin1(update::update_cards::forced);
    update::UpdateFlags cards;
    UpdatePopupState state;
    state.setOwner(&cards);
    offer(cards, false);
    state.updateNow();
    cards.setOpen(forced, true);
    EXPECT_FALSE(state.isShowUpdate());
    EXPECT_TRUE(state.isShowForceUpdate());
    state.downloadFailed(QStringLiteral("the download stalled"));
    state.closeResult();
    EXPECT_TRUE(state.isShowUpdate());
    EXPECT_TRUE(state.isShowForceUpdate());
    state.closeUpdate();  // forced: it stays
    EXPECT_TRUE(state.isShowUpdate());

    update::UpdateFlags cancelledCards;
    UpdatePopupState cancelled;
    cancelled.setOwner(&cancelledCards);
    cancelled.updateNow();
    cancelledCards.setOpen(forced, true);
    cancelled.cancelDownload();
    EXPECT_TRUE(cancelled.isShowUpdate());
}

// A copy that cannot update itself (a build tree, a copy without its
// updater) offers no "Update Now" that cannot work: the dialog says why, a
// forced offer can be closed, and an attempt all the same ends at once in
// the failure card with that reason.
TEST_F(UpdateDialogs, ACopyThatCannotUpdateItselfSaysWhyAndOffersNoUpdateNow) {
    ForceUpdateViewModel ready;
    EXPECT_TRUE(ready.canUpdate());
    EXPECT_TRUE(ready.cannotUpdateText().isEmpty());

    handOver->blocked = QStringLiteral("this copy has no updater");
    ForceUpdateViewModel blocked;
    EXPECT_FALSE(blocked.canUpdate());
    EXPECT_EQ(blocked.cannotUpdateText(), QStringLiteral("This version cannot be installed from here: this copy has no updater."));
    EXPECT_EQ(blocked.closeText(), QStringLiteral("Close"));
    EXPECT_TRUE(blocked.packageAddress().isEmpty()) << "the service named no package";

    // The package the service names, when it is a web address.
    const std::pair<const char*, const char*> packages[] = {
        {"https://downloads.example.com/Zantaro-1.5.zip", "https://downloads.example.com/Zantaro-1.5.zip"},
        {"http://downloads.example.com/z.zip", "http://downloads.example.com/z.zip"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"", ""},
    };
    for (const auto& [named, shown] : packages) {
        SCOPED_TRACE(named);
        models::VersionModel offered;
        offered.name = "1.5";
        offered.urlDownload = named;
        record = models::AppVersionResult{std::nullopt, std::vector{offered}};
        ForceUpdateViewModel model;
        EXPECT_EQ(model.packageAddress(), QString::fromLatin1(shown));
        EXPECT_EQ(model.cannotUpdateText().endsWith(QStringLiteral("downloaded from this address:")), *shown != '\0');
        model.copyPackageAddress();
        EXPECT_EQ(model.packageAddressCopied(), *shown != '\0');
    }
    record.reset();

    update::UpdateFlags cards;
    UpdatePopupState state;
    state.setOwner(&cards);
    offer(cards, true);
    state.closeUpdate();
    EXPECT_FALSE(state.isShowUpdate());

    QString reason;
    QObject receiver;
    shell::AppEvents::shared().observe(
        QString::fromLatin1(shell::notification::downloadFail), &receiver, [&](const QVariantMap& info) {
            reason = info.value(QStringLiteral("reason")).toString();
        });
    update::DownloadProcessViewModel download;
    download.start();
    EXPECT_TRUE(waitUntil([&] { return !reason.isEmpty(); }));
    EXPECT_EQ(reason, QStringLiteral("this copy has no updater"));
}

// The installed updater's client knows a copy that carries neither its
// updater nor the installer that puts it in place.
TEST_F(UpdateDialogs, AFolderWithoutItsUpdaterCannotUpdateItself) {
    TempDir folder;
    update::HelperHandOver bare(update::HelperInstallSettings{{}, QString::fromStdString(folder.path().string())});
    EXPECT_TRUE(bare.cannotUpdateReason().contains(QStringLiteral("cannot replace itself")));
    std::filesystem::create_directories(folder.path() / "bin");
    TempDir::write((folder.path() / "bin/zantaro-updater").string(), "updater\n");
    update::HelperHandOver installed(update::HelperInstallSettings{{}, QString::fromStdString(folder.path().string())});
    EXPECT_TRUE(installed.cannotUpdateReason().isEmpty());
}

TEST_F(UpdateDialogs, TheFailureCardSaysWhyAsASentenceUntilTheNextAttempt) {
    UpdatePopupState state;
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("the update's signed version 90 is older than the running build 110"),
         QStringLiteral("The update's signed version 90 is older than the running build 110.")},
        {QStringLiteral("  the download stalled.  "), QStringLiteral("The download stalled.")},
        {QString(), QString()},
    };
    for (const auto& [reason, shown] : cases) {
        state.updateNow();
        state.downloadFailed(reason);
        EXPECT_TRUE(state.showDownloadFail());
        EXPECT_EQ(state.failReason(), shown);
    }
    state.downloadFailed(QStringLiteral("the download stalled"));
    state.updateNow();  // Retry
    EXPECT_EQ(state.failReason(), QString());
}

}  // namespace
}  // namespace zantaro::test
