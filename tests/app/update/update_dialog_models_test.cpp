// The new-version dialog's model and the window's update popup flags.
#include "force_update_view_model.h"
#include "offered_version.h"
#include "update_popup_state.h"
#include "update_services.h"

#include "app/shell/shell_fixture.h"
#include "app_events.h"
#include "settings_store.h"

namespace zantaro::test {
namespace {

using update::ForceUpdateViewModel;
using update::UpdatePopupState;
using update::UpdateServices;

class UpdateDialogs : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        saved = UpdateServices::shared();
        UpdateServices::shared().versionRecord = [this] { return record; };
    }
    void TearDown() override {
        UpdateServices::shared() = saved;
        ShellTest::TearDown();
    }

    std::optional<models::AppVersionResult> record;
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
    UpdatePopupState state;
    auto& events = shell::AppEvents::shared();

    state.showOffer(false);
    EXPECT_TRUE(state.isShowUpdate());
    EXPECT_FALSE(state.isShowForceUpdate());
    state.closeUpdate();
    EXPECT_FALSE(state.isShowUpdate());

    state.showOffer(false);
    state.updateNow();
    EXPECT_FALSE(state.isShowUpdate());
    EXPECT_TRUE(state.isShowUpdateProcess());
    state.showOffer(true);  // no offer over a running update
    EXPECT_FALSE(state.isShowUpdate());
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
    state.showOffer(true);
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

// With an owner (the main window's model), the flags have one home: the
// state's steps land in the owner, and the owner's changes are the state's.
TEST_F(UpdateDialogs, ThePopupFlagsLiveInTheirOwner) {
    update::UpdateFlags owner;
    UpdatePopupState state;
    int changes = 0;
    QObject::connect(&state, &UpdatePopupState::changed, [&] { ++changes; });
    state.setOwner(&owner);

    owner.setProperty("isShowUpdate", true);
    EXPECT_TRUE(state.isShowUpdate());
    EXPECT_GT(changes, 0);
    state.updateNow();
    EXPECT_FALSE(owner.isShowUpdate);
    EXPECT_TRUE(owner.isShowUpdateProcess);
    state.downloadFailed();
    EXPECT_FALSE(owner.isShowUpdateProcess);
    EXPECT_TRUE(owner.showDownloadFail);

    // A step never passes through a moment with no popup up.
    bool sawNone = false;
    QObject::connect(&owner, &update::UpdateFlags::changed, [&] {
        sawNone = sawNone || !(owner.isShowUpdate || owner.isShowUpdateProcess || owner.isShowUpdateDone ||
                               owner.showDownloadFail);
    });
    state.updateNow();
    state.downloadDone();
    EXPECT_FALSE(sawNone);

    // Without its owner the state falls back to flags of its own.
    state.setOwner(nullptr);
    EXPECT_FALSE(state.isShowUpdateDone());
    EXPECT_TRUE(owner.isShowUpdateDone);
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
