// The main window's popup and account-area rules without a window: which
// card each slot shows, what the menu's "Update" offers (a version the user
// skipped included), which service links may open, and the slider's pages.
#include "home/account_area_model.h"
#include "home/account_version_check.h"
#include "home/popup_moves.h"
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

#include <QMetaEnum>

namespace zantaro::home {
namespace {

struct SlotCase {
    PopupFlags flags;
    Popup account;
    Popup input;
    Popup update;
};

PopupFlags flags(std::initializer_list<Popup> open) {
    PopupFlags f;
    for (Popup card : open) f.setOpen(card, true);
    return f;
}

TEST(PopupSlots, FirstSetFlagOfEachSlotWins) {
    using P = Popup;
    const SlotCase cases[] = {
        {flags({}), P::None, P::None, P::None},
        {flags({P::SignIn, P::RequireSignIn}), P::SignIn, P::None, P::None},
        {flags({P::ForwardedPorts, P::SignOut, P::ApiHistory}), P::ForwardedPorts, P::None, P::None},
        {flags({P::SignOut, P::RequireSignIn}), P::SignOut, P::None, P::None},
        {flags({P::RequireSignIn, P::ApiHistory}), P::RequireSignIn, P::None, P::None},
        {flags({P::ApiHistory}), P::ApiHistory, P::None, P::None},
        {flags({P::ShareCode, P::Note, P::AutoRefresh}), P::None, P::ShareCode, P::None},
        {flags({P::Note, P::AutoRefresh}), P::None, P::Note, P::None},
        {flags({P::AutoRefresh}), P::None, P::AutoRefresh, P::None},
        {flags({P::AutoRefresh, P::LanFormat}), P::None, P::AutoRefresh, P::None},
        {flags({P::LanFormat}), P::None, P::LanFormat, P::None},
        {flags({P::UpdateOffer, P::UpdateProgress, P::DownloadFailed}), P::None, P::None, P::UpdateOffer},
        {flags({P::UpdateProgress, P::UpdateDone}), P::None, P::None, P::UpdateProgress},
        {flags({P::UpdateDone, P::DownloadFailed}), P::None, P::None, P::UpdateDone},
        {flags({P::DownloadFailed}), P::None, P::None, P::DownloadFailed},
        // Slots are independent: one card from each at once.
        {flags({P::RequireSignIn, P::Note, P::DownloadFailed}), P::RequireSignIn, P::Note, P::DownloadFailed},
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
    EXPECT_FALSE(isShown(flags({P::SignIn, P::RequireSignIn}), P::RequireSignIn));
}

// Escape goes to the card in front: the shown card of the frontmost slot
// that shows one.
TEST(PopupSlots, TheFrontCardIsTheFrontmostSlotsShownCard) {
    using P = Popup;
    const struct {
        PopupFlags flags;
        Popup front;
    } cases[] = {
        {flags({}), P::None},
        {flags({P::ForcedUpdate}), P::None},
        {flags({P::SignIn, P::RequireSignIn}), P::SignIn},
        {flags({P::ForwardedPorts, P::ShareCode}), P::ShareCode},
        {flags({P::SignOut, P::Environment}), P::Environment},
        {flags({P::ShareCode, P::BusyPort}), P::BusyPort},
        {flags({P::SettingsFailure, P::Note}), P::Note},
        {flags({P::ForwardedPorts, P::BusyPort, P::UpdateDone, P::UpdateOffer}), P::UpdateOffer},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frontCard(cases[i].flags), cases[i].front);
    }
}

// The cards outside the chains show by their own state; the forced-update
// mark and the loading overlay show none.
TEST(PopupSlots, TheOtherCardsShowByTheirOwnState) {
    PopupFlags f;
    f.setOpen(Popup::ForcedUpdate, true);
    f.isShowLoading = true;
    EXPECT_FALSE(anyShown(f));
    EXPECT_FALSE(isShown(f, Popup::ForcedUpdate));

    f.setOpen(Popup::Environment, true);
    f.environmentPassed = true;
    EXPECT_TRUE(isShown(f, Popup::Environment));
    EXPECT_TRUE(anyShown(f));
    f.setOpen(Popup::Environment, false);

    f.setOpen(Popup::SettingsFailure, true);
    EXPECT_TRUE(settingsFailureShown(f));
    EXPECT_TRUE(isShown(f, Popup::SettingsFailure));
    EXPECT_TRUE(anyShown(f));
    f.setOpen(Popup::SettingsFailure, false);

    f.setOpen(Popup::BusyPort, true);
    EXPECT_TRUE(isShown(f, Popup::BusyPort));
    EXPECT_TRUE(anyShown(f));
    EXPECT_FALSE(isShown(f, Popup::None));
}

// Every card of `HomePopup` has its row in the table, and every reader of a
// card knows it by its row: its number and name from QML, its slot, whether
// a control opens it and what a tap beside it and Escape do. A card added to the
// enumeration without a row, or a row that a reader ignores, fails here.
TEST(PopupCards, EveryCardOfTheEnumerationIsKnownEverywhere) {
    const QMetaEnum cards = QMetaEnum::fromType<Popup>();
    ASSERT_EQ(static_cast<size_t>(cards.keyCount()), std::size(kPopupCards) + 1) << "a card without a row";
    for (int i = 0; i < cards.keyCount(); ++i) {
        const auto card = static_cast<Popup>(cards.value(i));
        const QString name = QString::fromLatin1(cards.key(i));
        SCOPED_TRACE(name.toStdString());
        if (card == Popup::None) {
            EXPECT_EQ(popupCard(card), nullptr);
            EXPECT_EQ(cardOf(card), Popup::None);
            EXPECT_EQ(cardNamed(name), Popup::None);
            EXPECT_TRUE(cardName(card).isEmpty());
            continue;
        }
        const PopupCard* row = popupCard(card);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->card, card);
        EXPECT_EQ(cardOf(card), card);
        EXPECT_EQ(cardNamed(name), card);
        EXPECT_EQ(cardName(card), name);

        // Open alone, a card is the one its slot shows; a mark shows nothing.
        PopupFlags alone;
        alone.setOpen(card, true);
        EXPECT_TRUE(alone.isOpen(card));
        const bool drawn = row->slot != PopupSlot::Mark;
        EXPECT_EQ(isShown(alone, card), drawn);
        EXPECT_EQ(anyShown(alone), drawn);
        EXPECT_EQ(slotCard(alone, row->slot), drawn ? card : Popup::None);

        // A control opens it only when the table says so ...
        const PopupMove opened = nextPopups(PopupFlags{}, {PopupAction::Open, card});
        EXPECT_EQ(opened.next.isOpen(card), row->opensFromAControl);
        // ... and a tap beside it, or Escape, closes it unless the table
        // says it holds.
        if (!drawn) continue;
        const PopupMove tapped = nextPopups(alone, {PopupAction::TapBeside, card});
        EXPECT_EQ(tapped.next.isOpen(card), row->tapBeside == Dismiss::Holds) << "tap beside";
        const PopupMove escaped = nextPopups(alone, {PopupAction::Escape, card});
        EXPECT_EQ(escaped.next.isOpen(card), row->escape == Dismiss::Holds) << "Escape";
    }
    for (int beyond : {-1, 0, static_cast<int>(kPopupCount), 999}) EXPECT_EQ(cardOf(beyond), Popup::None) << beyond;
    EXPECT_EQ(cardNamed(QStringLiteral("NoSuchCard")), Popup::None);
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
