// One text of the core's failure, two readers: the local API that answers a
// script and the application's window. A refusal by the service reaches both
// through the one codec the core's service client writes with, so both get
// the same whole message and the service's status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "api_server/replies.h"
#include "service/models/core_error_text.h"
#include "zantaro/service_refusal.h"

namespace zantaro::models {
namespace {

using error_kinds::Kind;

struct Case {
    const char* name;
    std::string text;           // as the core passes it on
    int64_t apiStatus;          // what the local API answers, for a caller's 400
    std::string message;        // what the local API's reply and the window both say
    std::optional<int> status;  // the service's status the window reads
};

std::string refusal(int status, const char* message) {
    return service_refusal::encode(status, message);
}

const Case kCases[] = {
    {"a colon in the message", refusal(500, "busy: try later"), 500, "busy: try later", 500},
    {"bars and fields in the message", refusal(503, "a|b|message:c"), 503, "a|b|message:c", 503},
    {"the service's own 402", refusal(402, "Payment Required"), 402, "Payment Required", 402},
    // The service's words for a spent balance: scripts get 402 whatever status came with them.
    {"a spent balance", refusal(400, "Insufficient Balance"), 402, "Insufficient Balance", 400},
    {"the words with another status", refusal(500, "Insufficient Balance"), 402, "Insufficient Balance", 500},
    {"refused tokens", refusal(401, "token expired"), 401, "token expired", 401},
    {"no such proxy", refusal(404, "Proxy not found"), 404, "Proxy not found", 404},
    {"an empty message", refusal(400, ""), 400, "", 400},
    // A status no reply with a message may have leaves the caller's.
    {"a success status", refusal(200, "odd"), 400, "odd", 200},
    {"no content", refusal(204, "nothing"), 400, "nothing", 204},
    // Anything else is no refusal: both show it whole, with no status.
    {"a transport failure", "Could not connect to server: Connection refused", 400,
     "Could not connect to server: Connection refused", std::nullopt},
    {"a status of two digits", "status:40|message:short", 400, "status:40|message:short", std::nullopt},
    {"the words outside a refusal", "out of Insufficient Balance here", 402, "out of Insufficient Balance here",
     std::nullopt},
};

TEST(CoreErrorTextReaders, TheLocalApiAndTheWindowReadTheSameRefusal) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto text = core::api_server::responseMessage("1", c.text, 400);
        EXPECT_EQ(text.StatusCode, c.apiStatus);
        EXPECT_EQ(text.Body, c.message + "\n");
        const auto json = core::api_server::responseMessage("2", c.text, 400);
        EXPECT_EQ(json.StatusCode, c.apiStatus);
        EXPECT_EQ(nlohmann::json::parse(json.Body)["message"], c.message);

        const auto window = CoreErrorText::read("req_proxy_config_error@" + c.text);
        EXPECT_EQ(window.kind, Kind::ReqProxyConfig);
        EXPECT_EQ(window.detail, c.text);
        EXPECT_EQ(window.serviceStatus, c.status);
        EXPECT_EQ(window.serviceMessage, c.status ? c.message : "");
        EXPECT_EQ(window.refusedTokens(), c.status == 401 || c.status == 403);
        EXPECT_EQ(window.proxyNotFound(), c.status == 404);
    }
}

// The window's reader on its own: the kind by the core's name for it, and a
// service's status only in the detail of a refused proxy request.
TEST(CoreErrorTextReaders, TheWindowReadsTheKindByItsName) {
    const struct {
        const char* text;
        std::optional<Kind> kind;
        std::string detail;
        std::optional<int> status;
    } cases[] = {
        {"bind_port_error@listen tcp :60001: address already in use", Kind::BindPort,
         "listen tcp :60001: address already in use", std::nullopt},
        {"create_proxy_error@status:500|message:x", Kind::CreateProxy, "status:500|message:x", std::nullopt},
        {"port_waiting_error@port 60003 is kept", Kind::PortWaiting, "port 60003 is kept", std::nullopt},
        {"req_proxy_config_error", Kind::ReqProxyConfig, "", std::nullopt},
        {"req_proxy_config_error@status:403|message:", Kind::ReqProxyConfig, "status:403|message:", 403},
        {"unknown_error@status:500|message:x", std::nullopt, "unknown_error@status:500|message:x", std::nullopt},
        {"status:500|message:x", std::nullopt, "status:500|message:x", std::nullopt},
        {"", std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto error = CoreErrorText::read(c.text);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.detail, c.detail);
        EXPECT_EQ(error.serviceStatus, c.status);
    }
    EXPECT_TRUE(CoreErrorText::read("req_proxy_config_error@status:403|message:").refusedTokens());
}

}  // namespace
}  // namespace zantaro::models
