#include "core_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zantaro::core {
namespace {

// The application and scripts read these texts: each kind keeps its own.
TEST(CoreErrorTest, EveryKindLeavesTheCoreUnderItsWireText) {
    const struct {
        ErrorKind kind;
        const char* text;
    } kinds[] = {
        {ErrorKind::ReqProxyConfig, "req_proxy_config_error"},
        {ErrorKind::CreateProxy, "create_proxy_error"},
        {ErrorKind::BindPort, "bind_port_error"},
        {ErrorKind::PortWaiting, "port_waiting_error"},
    };
    std::set<std::string> seen;
    for (const auto& entry : kinds) {
        EXPECT_EQ(wireName(entry.kind), entry.text);
        EXPECT_EQ(wireText({entry.kind, "listen tcp :60001: Address already in use"}),
                  std::string(entry.text) + "@listen tcp :60001: Address already in use");
        EXPECT_TRUE(seen.insert(std::string(wireName(entry.kind))).second) << entry.text;
    }
    // The detail goes as it is, an empty one or one with its own "@" too.
    EXPECT_EQ(wireText({ErrorKind::BindPort, ""}), "bind_port_error@");
    EXPECT_EQ(wireText({ErrorKind::ReqProxyConfig, "status:404|message:no@such"}),
              "req_proxy_config_error@status:404|message:no@such");
}

}  // namespace
}  // namespace zantaro::core
