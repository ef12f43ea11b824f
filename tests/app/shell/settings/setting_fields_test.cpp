// The field rules of the declared settings, one table of edits: what each
// field keeps of a typed text, the value it names and the toast it shows.
#include "shell/settings/setting_fields.h"
#include "shell/settings/settings_keys.h"

#include "app/support/qt_gtest.h"

#include <gtest/gtest.h>

#include <optional>

namespace zantaro::shell::settings {
namespace {

constexpr const char* kHuge = "99999999999999999999";  // past 64 bits
constexpr const char* kHugeNegative = "-99999999999999999999";
constexpr const char* kPortCountLimit = "Port number limit 1000";
constexpr const char* kTooFewSeconds = "Minimum time is 1 seconds";
constexpr const char* kTooManySeconds = "Maximum time is 3000 seconds";
constexpr const char* kTooFewRefreshes = "Maximum refresh must be -1 or more";
constexpr const char* kApiPort = "The API port must be a number from 1 to 65535";

// A field that cuts what was typed says what it now holds.
QString cut(const char* message, const char* typed, const char* kept) {
    return QStringLiteral("%1 (%2 became %3)").arg(QLatin1String(message), QLatin1String(typed), QLatin1String(kept));
}
QString startPortCut(const char* typed, const char* kept) {
    return cut("Start Port must be 65535 or less", typed, kept);
}
QString apiPortCut(const char* typed, const char* kept) {
    return cut(kApiPort, typed, kept);
}

struct EditCase {
    const IntegerSetting* setting;
    const char* typed;
    const char* kept;
    std::optional<qint64> value;
    QString toast;  // empty for none
};

const EditCase kEdits[] = {
    // The start port: any TCP port; past 65535 the last typed characters go;
    // 0 is the default.
    {&startPort, "60000", "60000", 60000, ""},
    {&startPort, "65000", "65000", 65000, ""},
    {&startPort, "65535", "65535", 65535, ""},
    {&startPort, "65536", "6553", 6553, startPortCut("65536", "6553")},
    {&startPort, "70000", "7000", 7000, startPortCut("70000", "7000")},
    {&startPort, "700000", "7000", 7000, startPortCut("700000", "7000")},  // one edit leaves a valid field
    {&startPort, "99999999999999999999", "9999", 9999, startPortCut("99999999999999999999", "9999")},
    {&startPort, "0", "0", 0, ""},
    {&startPort, "", "", std::nullopt, ""},
    // The number of ports: above 1000 becomes 1000.
    {&limitPort, "20", "20", 20, ""},
    {&limitPort, "1000", "1000", 1000, ""},
    {&limitPort, "1001", "1000", 1000, kPortCountLimit},
    {&limitPort, "50000", "1000", 1000, kPortCountLimit},
    {&limitPort, kHuge, "1000", 1000, kPortCountLimit},
    {&limitPort, "0", "0", 0, ""},
    // Seconds between refreshes: 1 to 3000; a blank or unreadable field is 1.
    {&refreshTime, "50", "50", 50, ""},
    {&refreshTime, "1", "1", 1, ""},
    {&refreshTime, "3000", "3000", 3000, ""},
    {&refreshTime, "", "1", 1, kTooFewSeconds},
    {&refreshTime, "abc", "1", 1, kTooFewSeconds},
    {&refreshTime, "0", "1", 1, kTooFewSeconds},
    {&refreshTime, "-4", "1", 1, kTooFewSeconds},
    {&refreshTime, kHugeNegative, "1", 1, kTooFewSeconds},
    {&refreshTime, "3001", "3000", 3000, kTooManySeconds},
    {&refreshTime, kHuge, "3000", 3000, kTooManySeconds},
    // The refresh count: -1 to 999999, the top silently.
    {&limitRefresh, "0", "0", 0, ""},
    {&limitRefresh, "-1", "-1", -1, ""},
    {&limitRefresh, "-2", "-1", -1, kTooFewRefreshes},
    {&limitRefresh, kHugeNegative, "-1", -1, kTooFewRefreshes},
    {&limitRefresh, "999999", "999999", 999999, ""},
    {&limitRefresh, "1000000", "999999", 999999, ""},
    {&limitRefresh, kHuge, "999999", 999999, ""},
    {&limitRefresh, "", "", std::nullopt, ""},
    {&limitRefresh, "-", "-", std::nullopt, ""},
    // The local API's port: digits only, naming a port from 1 to 65535.
    {&httpPort, "", "", std::nullopt, ""},          // nothing to restart
    {&httpPort, "abc", "", std::nullopt, ""},       // letters go, leaving nothing
    {&httpPort, "12a", "12", 12, ""},               // letters go, the digits stay
    {&httpPort, "65000", "65000", 65000, ""},
    {&httpPort, "65001", "65001", 65001, ""},       // any TCP port is accepted
    {&httpPort, "65535", "65535", 65535, ""},
    {&httpPort, "65536", "6553", 6553, apiPortCut("65536", "6553")},  // past the last port: the last digit goes
    {&httpPort, "999999", "9999", 9999, apiPortCut("999999", "9999")},
    {&httpPort, "99999999999999999999", "9999", 9999, apiPortCut("99999999999999999999", "9999")},
    {&httpPort, "070", "070", 70, ""},              // a leading zero names port 70
    {&httpPort, "0", "0", std::nullopt, kApiPort},  // no port 0
    {&httpPort, "000", "000", std::nullopt, kApiPort},
    {&httpPort, "-8080", "8080", 8080, ""},         // a sign is not a digit
};

TEST(SettingFields, EachFieldKeepsItsRuleWithItsMessages) {
    for (const EditCase& c : kEdits) {
        SCOPED_TRACE(std::string(c.setting->key) + " typed \"" + c.typed + "\"");
        const FieldEdit edit = editField(*c.setting, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit.text, QString::fromLatin1(c.kept));
        EXPECT_EQ(edit.value, c.value);
        EXPECT_EQ(edit.toast, c.toast);
    }
}

TEST(SettingFields, OnlyTheRefreshCountTakesASign) {
    for (const IntegerSetting* setting : {&startPort, &limitPort, &refreshTime, &httpPort}) {
        EXPECT_FALSE(setting->field.takesSign()) << setting->key;
    }
    EXPECT_TRUE(limitRefresh.field.takesSign());
}

TEST(SettingFields, ProxyCredentialsMustBeFilledAndWithoutSpaces) {
    EXPECT_FALSE(proxyCredentialsError(QStringLiteral("joe"), QStringLiteral("s3cret")));
    // An HTTP client's login splits at its first colon.
    EXPECT_FALSE(proxyCredentialsError(QStringLiteral("joe"), QStringLiteral("s3cret:pw")));
    EXPECT_EQ(proxyCredentialsError(QStringLiteral("jo:e"), QStringLiteral("s3cret")),
              QStringLiteral("Username must not contain a colon"));
    EXPECT_EQ(proxyCredentialsError(QString(), QStringLiteral("s3cret")),
              QStringLiteral("Username and password cannot be empty"));
    EXPECT_EQ(proxyCredentialsError(QStringLiteral("joe"), QString()),
              QStringLiteral("Username and password cannot be empty"));
    EXPECT_EQ(proxyCredentialsError(QStringLiteral("jo e"), QStringLiteral("s3cret")),
              QStringLiteral("Username and password must not contain spaces"));
    EXPECT_EQ(proxyCredentialsError(QStringLiteral("joe"), QStringLiteral("s3 cret")),
              QStringLiteral("Username and password must not contain spaces"));
}

}  // namespace
}  // namespace zantaro::shell::settings
