/*
 * Tests the edit checks for the settings fields. Each check takes the text as typed and returns a
 * FieldEdit holding the text the field keeps and a toast, which is empty when the edit is
 * accepted. Port fields drop typed characters from the end until the value is no more than 65000.
 * Counts and times are clamped to their bounds instead. The duplicate-window and proxy-credential
 * checks are plain predicates, tested on their own.
 */
#include "setting_bounds.h"

#include "qt_gtest.h"

#include <gtest/gtest.h>

namespace zantaro::shell::bounds {
namespace {

// One edit to try: the text typed, the text the field should keep and the toast expected, all
// given as UTF-8 C strings.
struct EditCase {
    const char* typed;
    const char* kept;
    const char* toast;  // empty for none
};

// Runs one check over every case. The typed text goes into each failure message so a failing row
// names itself, and a failing row does not stop the rows after it.
void expectEdits(FieldEdit (*check)(const QString&), std::initializer_list<EditCase> cases) {
    for (const EditCase& c : cases) {
        const FieldEdit edit = check(QString::fromUtf8(c.typed));
        EXPECT_EQ(edit.text, QString::fromUtf8(c.kept)) << "typed " << c.typed;
        EXPECT_EQ(edit.toast, QString::fromUtf8(c.toast)) << "typed " << c.typed;
    }
}

// Characters go from the end, so 65001 keeps 6500 and 99999 keeps 9999. The limit itself, 65000,
// passes, and an empty field stays empty with no toast.
TEST(SettingBounds, StartPortAbove65000LosesItsLastTypedCharacter) {
    expectEdits(startPort, {
                               {"60000", "60000", ""},
                               {"65000", "65000", ""},
                               {"65001", "6500", "Port must be less than 65000"},
                               {"99999", "9999", "Port must be less than 65000"},
                               {"", "", ""},
                           });
}

TEST(SettingBounds, PastedStartPortIsCutUntilItFits) {
    // One check leaves a valid field, however much was pasted.
    EXPECT_EQ(startPort(QStringLiteral("700000")).text, QStringLiteral("7000"));
    EXPECT_EQ(startPort(QStringLiteral("700000")).toast, QStringLiteral("Port must be less than 65000"));
}

// An over-limit count is replaced by the limit rather than cut, so 50000 keeps 1000.
TEST(SettingBounds, PortCountAbove1000Becomes1000) {
    expectEdits(limitPort, {
                               {"20", "20", ""},
                               {"1000", "1000", ""},
                               {"1001", "1000", "Port number limit 1000"},
                               {"50000", "1000", "Port number limit 1000"},
                           });
}

// Anything below 1 sets the field to 1: an empty text, a non-numeric one, 0 and negatives alike.
// Anything above 3000 sets it to 3000, and each side has its own toast.
TEST(SettingBounds, RefreshTimeStaysWithinOneTo3000Seconds) {
    expectEdits(refreshTime, {
                                 {"50", "50", ""},
                                 {"1", "1", ""},
                                 {"3000", "3000", ""},
                                 {"", "1", "Minimum time is 1 seconds"},
                                 {"abc", "1", "Minimum time is 1 seconds"},
                                 {"0", "1", "Minimum time is 1 seconds"},
                                 {"-4", "1", "Minimum time is 1 seconds"},
                                 {"3001", "3000", "Maximum time is 3000 seconds"},
                             });
}

// -1 is the lowest accepted value. 1000000 is clamped to 999999 with no toast, while -2 is clamped
// to -1 with the toast given in its row.
TEST(SettingBounds, RefreshCountStaysWithinMinusOneTo999999) {
    expectEdits(limitRefresh, {
                                  {"0", "0", ""},
                                  {"-1", "-1", ""},
                                  {"-2", "-1", "Minimum time is 1 seconds"},
                                  {"999999", "999999", ""},
                                  {"1000000", "999999", ""},
                              });
}

// Non-digits are stripped with no toast, so 10a1b keeps 101. The 65000 limit then cuts the text as
// it does for the start port.
TEST(SettingBounds, HttpPortIsDigitsBelow65000) {
    expectEdits(httpPort, {
                              {"10101", "10101", ""},
                              {"10a1b", "101", ""},
                              {"65001", "6500", "Port must be less than 65000"},
                              {"", "", ""},
                          });
}

// Twenty digits overflow qint64. These rows show the text counts as larger than any bound, clamped
// to the top or cut to 9999. Its negative counts as smaller than any bound, so it is clamped to
// the bottom rather than read as 0.
TEST(SettingBounds, NumbersPast64BitsAreTooLargeNotZero) {
    const char* huge = "99999999999999999999";
    expectEdits(limitPort, {{huge, "1000", "Port number limit 1000"}});
    expectEdits(refreshTime, {{huge, "3000", "Maximum time is 3000 seconds"},
                              {"-99999999999999999999", "1", "Minimum time is 1 seconds"}});
    expectEdits(limitRefresh, {{huge, "999999", ""}, {"-99999999999999999999", "-1", "Minimum time is 1 seconds"}});
    expectEdits(startPort, {{huge, "9999", "Port must be less than 65000"}});
    expectEdits(httpPort, {{huge, "9999", "Port must be less than 65000"}});
}

TEST(SettingBounds, DuplicateWindowsAreTwoFourOrSixHours) {
    // Only 2, 4 and 6 are accepted; 0, the odd hours and 8 are refused.
    for (qint64 hours : {2, 4, 6}) EXPECT_TRUE(isDuplicateWindow(hours)) << hours;
    for (qint64 hours : {0, 1, 3, 5, 8}) EXPECT_FALSE(isDuplicateWindow(hours)) << hours;
}

// A false result means no error; otherwise the result is the message. Either field empty, or
// either one containing a space, gives its own message.
TEST(SettingBounds, ProxyCredentialsMustBeFilledAndWithoutSpaces) {
    EXPECT_FALSE(proxyCredentialsError(QStringLiteral("joe"), QStringLiteral("s3cret")));
    EXPECT_EQ(proxyCredentialsError(QString(), QStringLiteral("s3cret")),
              QStringLiteral("Account and password cannot be empty"));
    EXPECT_EQ(proxyCredentialsError(QStringLiteral("joe"), QString()),
              QStringLiteral("Account and password cannot be empty"));
    EXPECT_EQ(proxyCredentialsError(QStringLiteral("jo e"), QStringLiteral("s3cret")),
              QStringLiteral("Account and password must not contain spaces"));
    EXPECT_EQ(proxyCredentialsError(QStringLiteral("joe"), QStringLiteral("s3 cret")),
              QStringLiteral("Account and password must not contain spaces"));
}

}  // namespace
}  // namespace zantaro::shell::bounds
