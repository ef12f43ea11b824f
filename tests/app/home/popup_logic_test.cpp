// The main window's popup and account-area rules without a window: which
// card each slot shows, what the menu's "Update" offers (a version the user
// skipped included), which service links may open, and the slider's pages.
#include "home/account_area_model.h"
#include "home/account_version_check.h"
#include "home/popup_slots.h"
#include "home/promotion_pages.h"
#include "service/service_urls.h"

#include "app/home/home_fixture.h"
#include "shell/base/notification_names.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"
#include "shell/state/version_check.h"

#include <gtest/gtest.h>

namespace zantaro::home {
namespace {

struct SlotCase {
    PopupFlags flags;
    Popup account;
    Popup input;
    Popup update;
};

PopupFlags flags(std::initializer_list<bool PopupFlags::*> set) {
    PopupFlags f;
    for (auto field : set) f.*field = true;
    return f;
}

TEST(PopupSlots, FirstSetFlagOfEachSlotWins) {
    using F = PopupFlags;
    using P = Popup;
    const SlotCase cases[] = {
        {flags({}), P::None, P::None, P::None},
        {flags({&F::isShowLogin, &F::isShowRequireLogin}), P::SignIn, P::None, P::None},
        {flags({&F::isShowForward, &F::isShowPopupLogout, &F::isShowHistoryApi}), P::ForwardedPorts, P::None, P::None},
        {flags({&F::isShowPopupLogout, &F::isShowRequireLogin}), P::SignOut, P::None, P::None},
        {flags({&F::isShowRequireLogin, &F::isShowHistoryApi}), P::RequireSignIn, P::None, P::None},
        {flags({&F::isShowHistoryApi}), P::ApiHistory, P::None, P::None},
        {flags({&F::showPopupShareCode, &F::showEditNote, &F::showConfirmAutoRefresh}), P::None, P::ShareCode, P::None},
        {flags({&F::showEditNote, &F::showConfirmAutoRefresh}), P::None, P::Note, P::None},
        {flags({&F::showConfirmAutoRefresh}), P::None, P::AutoRefresh, P::None},
        {flags({&F::showConfirmAutoRefresh, &F::showConfirmLanFormat}), P::None, P::AutoRefresh, P::None},
        {flags({&F::showConfirmLanFormat}), P::None, P::LanFormat, P::None},
        {flags({&F::isShowUpdate, &F::isShowUpdateProcess, &F::showDownloadFail}), P::None, P::None, P::UpdateOffer},
        {flags({&F::isShowUpdateProcess, &F::isShowUpdateDone}), P::None, P::None, P::UpdateProgress},
        {flags({&F::isShowUpdateDone, &F::showDownloadFail}), P::None, P::None, P::UpdateDone},
        {flags({&F::showDownloadFail}), P::None, P::None, P::DownloadFailed},
        // Slots are independent: one card from each at once.
        {flags({&F::isShowRequireLogin, &F::showEditNote, &F::showDownloadFail}), P::RequireSignIn, P::Note,
         P::DownloadFailed},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(accountSlot(cases[i].flags), cases[i].account);
        EXPECT_EQ(inputSlot(cases[i].flags), cases[i].input);
        EXPECT_EQ(updateSlot(cases[i].flags), cases[i].update);
        // The card a slot shows is the one shown; those it covers are not.
        for (Popup shown : {cases[i].account, cases[i].input, cases[i].update}) {
            if (shown != P::None) {
                EXPECT_TRUE(isShown(cases[i].flags, shown)) << shown;
            }
        }
        EXPECT_EQ(anyShown(cases[i].flags), i != 0);
    }
    EXPECT_FALSE(isShown(flags({&F::isShowLogin, &F::isShowRequireLogin}), P::RequireSignIn));
}

// The cards outside the chains show by their own state; the forced-update
// mark, the loading overlay and a ready start-up show none.
TEST(PopupSlots, TheOtherCardsShowByTheirOwnState) {
    PopupFlags f;
    f.isShowForceUpdate = true;
    f.isShowLoading = true;
    f.onAppReady = true;
    EXPECT_FALSE(anyShown(f));

    f.checkAppAvailable = AppAvailableState::success;
    EXPECT_TRUE(isShown(f, Popup::Environment));
    EXPECT_TRUE(anyShown(f));
    f.checkAppAvailable = AppAvailableState::none;

    f.onOpenAppError = true;
    EXPECT_FALSE(settingsFailureShown(f));  // ready after all
    f.onAppReady = false;
    EXPECT_TRUE(isShown(f, Popup::SettingsFailure));
    EXPECT_TRUE(anyShown(f));
    f.onOpenAppError = false;

    f.showConfirmKillPort = true;
    EXPECT_TRUE(isShown(f, Popup::BusyPort));
    EXPECT_TRUE(anyShown(f));
    EXPECT_FALSE(isShown(f, Popup::None));
}

models::AppVersionResult offering(std::optional<std::string> code, std::optional<std::string> name = "2.0") {
    models::VersionModel version;
    version.versionCode = std::move(code);
    version.name = std::move(name);
    models::AppVersionResult record;
    record.latestVersions = std::vector<models::VersionModel>{version};
    return record;
}

TEST(AccountUpdateCheck, ComparesCodesAsIntegers) {
    struct Case {
        std::optional<models::AppVersionResult> record;
        const char* build;
        bool offer;
        const char* log;
    };
    const Case cases[] = {
        {offering("12"), "9", true, "VERSION: 9  12"},  // as text "12" < "9"
        {offering("9"), "12", false, "VERSION: 12  9"},
        {offering("121"), "121", false, "VERSION: 121  121"},
        {offering("121"), "120", true, "VERSION: 120  121"},
        {offering("1.2.3"), "120", true, "VERSION: 120  0"},  // unreadable is never up to date
        {offering(""), "120", false, "VERSION: 120  0"},
        {offering(std::nullopt), "120", false, "VERSION: 120  0"},
        {offering("5"), "", true, "VERSION: 0  5"},
        {offering("5"), "abc", true, "VERSION: abc  5"},
        {std::nullopt, "120", false, "VERSION: 120  0"},
        {models::AppVersionResult{}, "120", false, "VERSION: 120  0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        const auto result = checkForUpdate(c.record, QString::fromLatin1(c.build));
        EXPECT_EQ(result.offerUpdate, c.offer);
        EXPECT_EQ(result.logLine, QString::fromLatin1(c.log));
    }
}

class AccountAreaUpdate : public test::AppTest {};

TEST_F(AccountAreaUpdate, AnExplicitCheckOffersASkippedVersion) {
    // The user skipped 9.9.9 when it was offered at start; the start-up check
    // leaves it alone from then on.
    const auto record = offering("99999999", "9.9.9");
    shell::settings::write(shell::settings::skipVersion, QStringLiteral("9.9.9"));
    shell::AppDataManager::shared().setAppVersion(record);
    const QString build = shell::AppSetting::shared().buildNumber();
    ASSERT_EQ(shell::checkVersion(record, build, QStringLiteral("9.9.9")).offer, shell::VersionCheck::Offer::none);

    // "Update" in the account menu offers it all the same: the user asked.
    AccountAreaModel area;
    area.checkForUpdate();
    ASSERT_TRUE(test::waitUntil([&] { return !events.named(shell::notification::onShowUpdate).empty(); }));
    EXPECT_TRUE(shell::GlobalAppStates::shared().isShowPopupUpdate());
    EXPECT_TRUE(events.named(shell::notification::onShowUpdateDone).empty());
}

TEST(WebLink, OnlyHttpAndHttpsWithAHost) {
    const std::pair<const char*, bool> cases[] = {
        {"https://zantaro.test/promotions/7", true},
        {"http://127.0.0.1:8080/banner.png", true},
        {"HTTPS://Example.org/x", true},
        {"  https://zantaro.test/a  ", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://zantaro.test/x", false},
        {"zantaro.test/x", false},
        {"https://", false},
        {"", false},
        {"https://exa mple.org", false},
    };
    for (const auto& [text, opens] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(!service::webLink(QString::fromLatin1(text)).isEmpty(), opens);
    }
}

TEST(PromotionPages, OnePagePerPromotionWithOnlyWebLinks) {
    models::ContentsPromotion good{"https://zantaro.test/p/1", std::nullopt, std::nullopt,
                                   "https://zantaro.test/b/1.png", 1};
    models::ContentsPromotion unsafe{"file:///home/user/.ssh/id_rsa", std::nullopt, std::nullopt, "data:image/png,xx",
                                     2};
    models::PromotionDetail first{1, std::vector{good}, 1, 2};
    models::PromotionDetail empty{1, std::vector<models::ContentsPromotion>{}, 2, 2};
    models::PromotionDetail noContents{1, std::nullopt, 3, 2};
    models::PromotionDetail bad{1, std::vector{unsafe}, 4, 2};

    const QVariantList pages = promotionPages({first, empty, noContents, bad});
    ASSERT_EQ(pages.size(), 4);
    const auto at = [&](int i, const char* key) { return pages[i].toMap().value(QString::fromLatin1(key)).toUrl(); };
    EXPECT_EQ(at(0, "banner"), QUrl(QStringLiteral("https://zantaro.test/b/1.png")));
    EXPECT_EQ(at(0, "target"), QUrl(QStringLiteral("https://zantaro.test/p/1")));
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(at(i, "banner").isEmpty()) << i;
        EXPECT_TRUE(at(i, "target").isEmpty()) << i;
    }
    // Pages without contents draw nothing, not even the placeholder; a page
    // whose banner is not a web link keeps it.
    const auto isEmpty = [&](int i) { return pages[i].toMap().value(QStringLiteral("empty")).toBool(); };
    EXPECT_FALSE(isEmpty(0));
    EXPECT_TRUE(isEmpty(1));
    EXPECT_TRUE(isEmpty(2));
    EXPECT_FALSE(isEmpty(3));
    EXPECT_TRUE(promotionPages({}).isEmpty());
}

}  // namespace
}  // namespace zantaro::home
