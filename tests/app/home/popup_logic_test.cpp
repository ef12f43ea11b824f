// The main window's popup and account-area rules without a window: which
// card each slot shows, what the menu's "Update" offers (a version the user
// skipped included), which service links may open, and the slider's pages.
#include "account_area_model.h"
#include "account_version_check.h"
#include "popup_slots.h"
#include "promotion_pages.h"
#include "service_urls.h"

#include "home_fixture.h"
#include "app_setting.h"
#include "notification_names.h"
#include "settings_keys.h"
#include "settings_store.h"
#include "version_check.h"

#include <gtest/gtest.h>

namespace zantaro::home {
namespace {

struct SlotCase {
    PopupFlags flags;
    const char* account;
    const char* input;
    const char* update;
};

PopupFlags flags(std::initializer_list<bool PopupFlags::*> set) {
    PopupFlags f;
    for (auto field : set) f.*field = true;
    return f;
}

TEST(PopupSlots, FirstSetFlagOfEachSlotWins) {
    using F = PopupFlags;
    const SlotCase cases[] = {
        {flags({}), "", "", ""},
        {flags({&F::isShowLogin, &F::isShowRequireLogin}), "isShowLogin", "", ""},
        {flags({&F::isShowForward, &F::isShowPopupLogout, &F::isShowHistoryApi}), "isShowForward", "", ""},
        {flags({&F::isShowPopupLogout, &F::isShowRequireLogin}), "isShowPopupLogout", "", ""},
        {flags({&F::isShowRequireLogin, &F::isShowHistoryApi}), "isShowRequireLogin", "", ""},
        {flags({&F::isShowHistoryApi}), "isShowHistoryApi", "", ""},
        {flags({&F::showPopupShareCode, &F::showEditNote, &F::showConfirmAutoRefresh}), "", "showPopupShareCode", ""},
        {flags({&F::showEditNote, &F::showConfirmAutoRefresh}), "", "showEditNote", ""},
        {flags({&F::showConfirmAutoRefresh}), "", "showConfirmAutoRefresh", ""},
        {flags({&F::showConfirmAutoRefresh, &F::showConfirmLanFormat}), "", "showConfirmAutoRefresh", ""},
        {flags({&F::showConfirmLanFormat}), "", "showConfirmLanFormat", ""},
        {flags({&F::isShowUpdate, &F::isShowUpdateProcess, &F::showDownloadFail}), "", "", "isShowUpdate"},
        {flags({&F::isShowUpdateProcess, &F::isShowUpdateDone}), "", "", "isShowUpdateProcess"},
        {flags({&F::isShowUpdateDone, &F::showDownloadFail}), "", "", "isShowUpdateDone"},
        {flags({&F::showDownloadFail}), "", "", "showDownloadFail"},
        // Slots are independent: one card from each at once.
        {flags({&F::isShowRequireLogin, &F::showEditNote, &F::showDownloadFail}), "isShowRequireLogin", "showEditNote",
         "showDownloadFail"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(accountSlot(cases[i].flags), QString::fromLatin1(cases[i].account));
        EXPECT_EQ(inputSlot(cases[i].flags), QString::fromLatin1(cases[i].input));
        EXPECT_EQ(updateSlot(cases[i].flags), QString::fromLatin1(cases[i].update));
    }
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
