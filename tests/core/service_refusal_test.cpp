// The one codec of a refusal by the service, as a table of texts: what the
// core's service client writes and what every reader gets back.
#include "zantaro/service_refusal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zantaro::service_refusal {
namespace {

TEST(ServiceRefusal, EncodesTheStatusAndTheWholeMessage) {
    EXPECT_EQ(encode(400, "Insufficient Balance"), "status:400|message:Insufficient Balance");
    EXPECT_EQ(encode(500, "busy: try later"), "status:500|message:busy: try later");
    EXPECT_EQ(encode(404, ""), "status:404|message:");
}

TEST(ServiceRefusal, DecodesOnlyItsOwnFormAndKeepsTheMessageWhole) {
    const struct {
        std::string text;
        std::optional<Refusal> refusal;
    } cases[] = {
        {"status:500|message:busy: try later", Refusal{500, "busy: try later"}},
        {"status:400|message:a|b|message:c", Refusal{400, "a|b|message:c"}},
        {"status:402|message:", Refusal{402, ""}},
        {"status:999|message:line one\nline two", Refusal{999, "line one\nline two"}},
        {std::string("status:400|message:nul\0inside", 29), Refusal{400, std::string("nul\0inside", 10)}},
        // Anything else is no refusal: its readers show it whole.
        {"", std::nullopt},
        {"status:", std::nullopt},
        {"status:40|message:short", std::nullopt},
        {"status:4000|message:long", std::nullopt},
        {"status:099|message:leading zero", std::nullopt},
        {"status:-12|message:sign", std::nullopt},
        {"status:+12|message:sign", std::nullopt},
        {"status: 12|message:space", std::nullopt},
        {"status:abc|message:x", std::nullopt},
        {"status:500|msg:x", std::nullopt},
        {"status:500message:x", std::nullopt},
        {"status:500", std::nullopt},
        {"Status:500|message:x", std::nullopt},
        {" status:500|message:x", std::nullopt},
        {"req_proxy_config_error@status:500|message:x", std::nullopt},
        {"Insufficient Balance", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decode(c.text);
        EXPECT_EQ(decoded, c.refusal);
        // A text that decodes is the encoding of what it decodes to.
        if (decoded) {
            EXPECT_EQ(encode(decoded->status, decoded->message), c.text);
        }
    }
    EXPECT_EQ(decode(encode(0, "no status")), std::nullopt);
    EXPECT_EQ(decode(encode(1000, "past three digits")), std::nullopt);
}

// The service's words for a spent balance, in whichever message and with
// whichever status they come; other words, and another case, are not them.
TEST(ServiceRefusal, TheBalanceIsSpentWhereTheServicesWordsStand) {
    const struct {
        std::string_view message;
        bool spent;
    } cases[] = {
        {"Insufficient Balance", true},
        {"Insufficient Balance, please recharge", true},
        {"out of Insufficient Balance here", true},
        {"insufficient balance", false},
        {"Insufficient  Balance", false},
        {"Proxy not found", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(saysBalanceIsSpent(c.message), c.spent) << c.message;
}

}  // namespace
}  // namespace zantaro::service_refusal
