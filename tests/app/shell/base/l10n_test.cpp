/*
 * Tests L10n's string tables: text(table, key) gives a key's English, keys(table) lists a table's
 * keys, and functions such as L10n::Global::hello() wrap single entries. Lookups go through Qt
 * translation with the table name as the context and the key as the source, so an installed
 * QTranslator's answer replaces the English and a null answer falls back to it. Named entries
 * without an argument keep the text of their first call for the whole run, so the tests that
 * install a translator depend on which named entries earlier tests have already called.
 */
#include "shell/base/l10n.h"
#include "app/support/qt_gtest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include <utility>
#include <vector>

namespace zantaro::shell {
namespace {

using Table = std::vector<std::pair<const char*, const char*>>;

// clang-format off
const Table kGlobal = {
    {"agreePolicy", "I have read and agree to Terms of Service and Privacy Policy"},
    {"autoLaunch", "Automatically launch Zantaro when you turn on your device"},
    {"beginPortLimit", "Port must be less than 65000"},
    {"browser", "Browser"},
    {"canUseProxy", "Your environment is fully compatible with our proxy service"},
    {"confirmSignOut", "Sign out Alert"},
    {"descEmpty", "No proxies matching the search results found"},
    {"descUpdateFail", "There was an error and the update could not be installed. Would you like to try again?"},
    {"descUpdateSuccess", "Now you can connect to Proxy and enjoy ultimate privacy and security online."},
    {"environmentChecking", "Environment Checked"},
    {"errorOccurred", "An error occurred"},
    {"errorOccurredApiPort", "The API port is already in use. Please change to another port and try again"},
    {"favorite", "Favorites"},
    {"freeAllPort", "Free all ports"},
    {"hello", "Hello"},
    {"helpPortCheck", "Run to check the status of ports 60001 and 60002, returning data in JSON format (t=2)"},
    {"helpPortStatus", "Retrieve information for every forwarded port, returning data in JSON format (t=2)"},
    {"helpRandomProxyAny", "Use a random proxy from any countries"},
    {"helpRandomProxyCountryState", "Use a random proxy from US, state: NewYork"},
    {"helpRandomProxyCountryStateCity", "Use a random proxy from US, state: NewYork, city: NewYork"},
    {"helpRandomProxyFreePort", "Free the specified ports, for example: 60000, 60001, 60002"},
    {"helpRandomProxyISP", "Use the proxy of the specified isp operator, such as 000"},
    {"helpRandomProxyPort", "Use a random proxy from port 60010"},
    {"helpRandomProxyPortCountry", "Port 60000 uses a US proxy, port 60001 uses a Japanese proxy, and port 60002 uses a UK proxy"},
    {"helpRandomProxyUS", "Use a random proxy from US"},
    {"helpRandomProxyZipcode", "Use a random proxy with ZIP code 000"},
    {"helpSetPortRange", "The start port is 30000 and the number of ports is 10. (The quantity limit is 1999)"},
    {"installing", "Installing"},
    {"localIp", "Your IP"},
    {"localProxy", "Local Proxy"},
    {"logOutAlert", "Are you sure you want to sign out?\nPlease note that this action will halt all proxy services."},
    {"minuteRemaining", "%@ minutes remaining"},
    {"more", "More"},
    {"portForwardList", "Port Forwarding List"},
    {"portNumberLimit", "Port number limit 1000"},
    {"proxyAuthen", "Proxy authentication"},
    {"proxyIP", "ProxyIP"},
    {"proxyList", "Proxy List"},
    {"secondRemaining", "%@ seconds remaining"},
    {"sessionExpired", "Your session has expired. Please sign in again."},
    {"settings", "Settings"},
    {"signIn", "Sign in"},
    {"signUp", "Sign up"},
    {"somethingWentWrong", "Oops, something went wrong. Please try again later!"},
    {"startProxy", "Start Proxy"},
    {"timeRefreshError", "Minimum time is 1 seconds"},
    {"timeRefreshLimit", "Maximum time is 3000 seconds"},
    {"titleApi", "API"},
    {"titleApiGetToday", "Get Today List Proxies"},
    {"titleApiHistory", "API Proxy History"},
    {"titleApiParam", "API Parameter declaration"},
    {"titleApiPort", "API Port:"},
    {"titleApiTodayById", "Forward a Proxy from Today List to Port 60000 by Proxy ID"},
    {"titleApiTodayList", "Forward Proxies from Today List"},
    {"titleApiTodayListToPort", "Forward Proxies from Today List to Port 60000"},
    {"titleApplySetting", "Apply setting success"},
    {"titleAutoRefresh", "Auto refresh proxy"},
    {"titleBeginPort", "Start Port"},
    {"titleCancel", "Cancel"},
    {"titleCheck", "Check"},
    {"titleCity", "City"},
    {"titleClose", "Close"},
    {"titleContentType", "Content Type"},
    {"titleCopy", "Copy"},
    {"titleCopyAll", "Copy All"},
    {"titleCountry", "Country"},
    {"titleDone", "Done"},
    {"titleEmpty", "No results"},
    {"titleEnterprise", "Business Plan"},
    {"titleErrorResponse", "400 BAD REQUEST"},
    {"titleForwardList", "Forward List"},
    {"titleFree", "Free"},
    {"titleFreeAll", "Free All"},
    {"titleHelp", "Help"},
    {"titleHelpApi", "How to use the parameter:"},
    {"titleInstallNextLauch", "Install on Next Launch"},
    {"titleIp", "IP"},
    {"titleISP", "ISP"},
    {"titleLanguage", "Language"},
    {"titleLogout", "Sign out"},
    {"titleMaxRefresh", "Maximum refresh"},
    {"titleNewVersion", "New version"},
    {"titleOff", "Off"},
    {"titleOkResponse", "200 OK"},
    {"titleOn", "On"},
    {"titlePing", "Ping"},
    {"titlePopular", "Popular Plan"},
    {"titlePortNumber", "Number of Ports"},
    {"titleProgram", "Program"},
    {"titleRecharge", "Recharge"},
    {"titleRefresh", "Refresh"},
    {"titleRefreshAfter", "Refresh after"},
    {"titleResponse", "Response Code:"},
    {"titleRestart", "Restart"},
    {"titleRetry", "Retry"},
    {"titleSecond", "seconds"},
    {"titleSet", "Set"},
    {"titleSkip", "Skip this version"},
    {"titleState", "State"},
    {"titleStaticPlan", "Static IP Plan"},
    {"titleTest", "Test"},
    {"titleTips", "Tips"},
    {"titleUpdateFail", "We are so sorry!"},
    {"titleUpdateNow", "Update Now"},
    {"titleUpdateSuccess", "Update successful"},
    {"titleUrl", "URL:"},
    {"titleUsed", "Used"},
    {"titleZip", "Zip"},
    {"todayList", "Today list"},
    {"updateVersionDesc", "Update the latest version for better performance"},
    {"warningAutoRefresh", "Please note that upon activating this feature, your IP balance will be automatically and continuously deducted"},
};

// Keys such as hello and proxyList also appear in kGlobal; each table answers for its own copy,
// and a key of one table is not found through the other.
const Table kLogin = {
    {"confirmPassword", "Confirm password"},
    {"emailAddr", "Email address"},
    {"forgotPassword", "Forgot your password?"},
    {"google", "Google"},
    {"hello", "Hello"},
    {"password", "Password"},
    {"proxyList", "Proxy List"},
    {"titleOr", "Or"},
    {"username", "Username"},
};
// clang-format on

void expectTable(const char* name, const Table& expected) {
    // Keys are gathered in the table's order, so the check at the end fails on a missing key, an
    // extra key or a different order, since QStringList equality compares element by element.
    QStringList keys;
    for (const auto& [key, english] : expected) {
        keys.append(QString::fromUtf8(key));
        // The key is streamed into the failure message, so a mismatch names the row that broke.
        EXPECT_EQ(L10n::text(QString::fromUtf8(name), QString::fromUtf8(key)), QString::fromUtf8(english)) << key;
    }
    // An unknown table gives an empty list here, so this also catches a misspelt table name.
    EXPECT_EQ(L10n::keys(QString::fromUtf8(name)), keys);
}

TEST(L10n, GlobalHasEveryKeyWithItsEnglishText) {
    // The row count is asserted first, so a row dropped from kGlobal by accident fails here
    // instead of quietly shrinking what expectTable checks.
    ASSERT_EQ(kGlobal.size(), 111u);
    expectTable("Global", kGlobal);
}

TEST(L10n, LoginHasEveryKeyWithItsEnglishText) {
    ASSERT_EQ(kLogin.size(), 9u);
    expectTable("Login", kLogin);
}

// The named functions must give the same text as their table row; hello is checked in both tables,
// since it exists in each.
TEST(L10n, NamedEntriesGiveTheirTableTexts) {
    EXPECT_EQ(L10n::Global::errorOccurredApiPort(),
              QStringLiteral("The API port is already in use. Please change to another port and try again"));
    EXPECT_EQ(L10n::Global::beginPortLimit(), QStringLiteral("Port must be less than 65000"));
    EXPECT_EQ(L10n::Global::hello(), QStringLiteral("Hello"));
    EXPECT_EQ(L10n::Login::forgotPassword(), QStringLiteral("Forgot your password?"));
    EXPECT_EQ(L10n::Login::hello(), QStringLiteral("Hello"));
}

TEST(L10n, SignOutAlertIsTwoLines) {
    // The stored text holds a real newline, so splitting on it gives exactly the two sentences.
    const QStringList lines = L10n::Global::logOutAlert().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Are you sure you want to sign out?"));
    EXPECT_EQ(lines[1], QStringLiteral("Please note that this action will halt all proxy services."));
}

TEST(L10n, EntriesWithAnArgumentFillIt) {
    // The %@ in the English text is replaced by the argument: the int 42 becomes "42", and the
    // string "3.5" goes in as it stands.
    EXPECT_EQ(L10n::Global::secondRemaining(42), QStringLiteral("42 seconds remaining"));
    EXPECT_EQ(L10n::Global::minuteRemaining(QStringLiteral("3.5")), QStringLiteral("3.5 minutes remaining"));
}

TEST(L10n, UnknownTablesAndKeysGiveNothing) {
    EXPECT_TRUE(L10n::text(QStringLiteral("Global"), QStringLiteral("noSuchKey")).isEmpty());
    EXPECT_TRUE(L10n::text(QStringLiteral("Other"), QStringLiteral("hello")).isEmpty());
    EXPECT_TRUE(L10n::keys(QStringLiteral("Other")).isEmpty());
    // settings exists only in Global, so asking Login for it gives an empty string and not
    // Global's text.
    EXPECT_TRUE(L10n::text(QStringLiteral("Login"), QStringLiteral("settings")).isEmpty());
}

// A translation of a few keys, as a translation file would give them.
class GermanTexts : public QTranslator {
public:
    // A QTranslator with no file loaded reports itself empty; this one answers from code, so it
    // reports that it is not.
    bool isEmpty() const override { return false; }
    // The key is built as context + "/" + source, mirroring what L10n passes. The disambiguation
    // and count are ignored, and any other key gives a null QString, so lookup falls back to the
    // English.
    QString translate(const char* context, const char* source, const char*, int) const override {
        const QString key = QString::fromUtf8(context) + QLatin1Char('/') + QString::fromUtf8(source);
        if (key == QLatin1String("Global/titleCancel")) return QStringLiteral("Abbrechen");
        if (key == QLatin1String("Global/titleClose")) return QStringLiteral("Schließen");
        // The translation keeps the %@ placeholder, so the argument is filled in after
        // translating: 7 gives "noch 7 Sekunden".
        if (key == QLatin1String("Global/secondRemaining")) return QStringLiteral("noch %@ Sekunden");
        if (key == QLatin1String("Login/password")) return QStringLiteral("Passwort");
        return {};
    }
};

TEST(L10n, AnInstalledTranslationWinsOverEnglish) {
    GermanTexts german;
    // The translator is a local, so it must be removed before it goes out of scope; the checks
    // below use EXPECT and not ASSERT so that the removal always runs.
    QCoreApplication::installTranslator(&german);
    // This is titleCancel's first use here, so it now holds the German text for the rest of the
    // run.
    EXPECT_EQ(L10n::Global::titleCancel(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(L10n::Login::password(), QStringLiteral("Passwort"));
    EXPECT_EQ(L10n::Global::secondRemaining(7), QStringLiteral("noch 7 Sekunden"));
    // titleClose is looked up through text() and not Global::titleClose(), so the named entry's
    // first use stays in the next test, with no translator installed; text() itself is looked up
    // at every call.
    EXPECT_EQ(L10n::text(QStringLiteral("Global"), QStringLiteral("titleClose")), QStringLiteral("Schließen"));
    // A key the translation lacks stays English.
    EXPECT_EQ(L10n::Global::titleDone(), QStringLiteral("Done"));
    QCoreApplication::removeTranslator(&german);
}

TEST(L10n, AnEntryKeepsTheTextOfItsFirstUseForTheRun) {
    // This is the entry's first call, made with no translator installed, so "Close" is fixed for
    // the run.
    EXPECT_EQ(L10n::Global::titleClose(), QStringLiteral("Close"));
    GermanTexts german;
    QCoreApplication::installTranslator(&german);
    // The installed German text is ignored, because the named entry already holds the text from
    // its first call.
    EXPECT_EQ(L10n::Global::titleClose(), QStringLiteral("Close"));
    // Entries with an argument are looked up at every call.
    EXPECT_EQ(L10n::Global::secondRemaining(7), QStringLiteral("noch 7 Sekunden"));
    QCoreApplication::removeTranslator(&german);
}

}  // namespace
}  // namespace zantaro::shell
