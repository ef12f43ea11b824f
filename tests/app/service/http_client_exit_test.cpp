// The service client's network thread ends with the application object, so
// that a process leaving while a request is being made (the window closed
// during a refresh) does not run it into the exit, where it crashed while
// the libraries were torn down.
#include "support/child_process.h"
#include "support/port_holders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

namespace zantaro::test {
namespace {

TEST(HttpClientExit, NoNetworkThreadOutlivesTheApplicationWhileARequestIsBeingMade) {
    // A listener that never accepts nor answers: the request stays in flight.
    int port = 0;
    const int listener = listenOnLoopback(port);
    ASSERT_GE(listener, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/slow";

    TempDir folder;
    ChildProcess child;
    ChildProcess::Launch launch;
    launch.environment = {"QT_QPA_PLATFORM=offscreen"};
    ASSERT_TRUE(child.start(ZANTARO_HTTP_CLIENT_EXIT_CHILD, {url}, folder.file("child.log"), launch));
    const auto status = child.waitForExit(std::chrono::seconds(60));
    ::close(listener);
    ASSERT_TRUE(status) << "the process never ended";
    EXPECT_EQ(*status, 0) << TempDir::read(folder.file("child.log"));
}

}  // namespace
}  // namespace zantaro::test
