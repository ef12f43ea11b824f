// What a version reply means for this build.
#include "shell/state/version_check.h"

#include "shell/settings/app_setting.h"

#include <gtest/gtest.h>

namespace zantaro::shell {
namespace {

using Offer = VersionCheck::Offer;

// Builds a reply entry; a null code or name leaves that field unset, so a case can stand for a
// version with no code.
models::VersionModel version(const char* code, const char* name = nullptr) {
    models::VersionModel model;
    if (code) model.versionCode = code;
    if (name) model.name = name;
    return model;
}

// The whole code must be digits to count: an absent, empty, dotted or prefixed code reads as 0
// rather than failing.
TEST(VersionCheck, CodesAreNumbersAndAnythingElseCountsAsZero) {
    EXPECT_EQ(versionNumber(std::string("42")), 42);
    EXPECT_EQ(versionNumber(std::nullopt), 0);
    EXPECT_EQ(versionNumber(std::string("1.2")), 0);
    EXPECT_EQ(versionNumber(std::string("v7")), 0);
    EXPECT_EQ(versionNumber(std::string("")), 0);
}

// Uses the running build's own number, so the check holds for any build: a code equal to the build
// is neither forced nor counted, which leaves the offer at none and the total at 0.
TEST(VersionCheck, ThisBuildIsNotOlderThanItsOwnVersionCode) {
    const QString build = AppSetting::shared().buildNumber();
    const std::string code = build.toStdString();
    models::AppVersionResult reply;
    reply.forceUpdateVersionLatest = version(code.c_str(), "this");
    reply.latestVersions = std::vector{version(code.c_str(), "this")};
    const VersionCheck check = checkVersion(reply, build, QString());
    EXPECT_EQ(check.offer, Offer::none);
    EXPECT_EQ(check.totalVersion, 0);
}

TEST(VersionCheck, DecidesBetweenAForcedUpdateAnOfferAndNothing) {
    struct Case {
        const char* name;
        std::optional<models::VersionModel> forced;
        std::optional<std::vector<models::VersionModel>> latest;
        QString build;
        QString skip;
        Offer offer;
        int total;
    };
    // Each case gives the forced version, the list, the build, the skipped name, the expected
    // offer and the count. For example, in "newer offered" the build is 10 and the list holds 11
    // and 9, so only 11 counts (total 1) and an update is offered. In "newer but skipped" both 12
    // and 11 count, but the skipped name matches the newest entry's name.
    const std::vector<Case> cases = {
        {"forced newer, no list", version("12"), std::nullopt, "10", "", Offer::forceUpdate, 0},
        {"forced wins over an offer", version("12"), std::vector{version("13", "1.3")}, "10", "", Offer::forceUpdate,
         1},
        {"newer offered", std::nullopt, std::vector{version("11", "1.1"), version("9", "0.9")}, "10", "", Offer::update,
         1},
        {"newer but skipped", std::nullopt, std::vector{version("12", "1.2"), version("11", "1.1")}, "10", "1.2",
         Offer::none, 2},
        {"same build", version("10"), std::vector{version("10", "1.0")}, "10", "", Offer::none, 0},
        // Never read as up to date; a forced code that cannot be compared forces nothing.
        {"codes not numbers", version("x"), std::vector{version("1.5", "1.5")}, "10", "", Offer::update, 1},
        {"code not a number, skipped", std::nullopt, std::vector{version("1.5", "1.5")}, "10", "1.5", Offer::none, 1},
        {"build not a number", std::nullopt, std::vector{version("1", "a")}, "dev", "", Offer::update, 1},
        {"empty reply", std::nullopt, std::nullopt, "10", "", Offer::none, 0},
    };
    // Each expectation streams the case name, so a failure names the case that broke.
    for (const auto& c : cases) {
        models::AppVersionResult reply;
        reply.forceUpdateVersionLatest = c.forced;
        reply.latestVersions = c.latest;
        const auto check = checkVersion(reply, c.build, c.skip);
        EXPECT_EQ(check.offer, c.offer) << c.name;
        EXPECT_EQ(check.totalVersion, c.total) << c.name;
    }
}

}  // namespace
}  // namespace zantaro::shell
