// The service client's network thread ends with the application object, so
// that a process leaving while a request is being made (the window closed
// during a refresh) does not run it into the exit, where it crashed while
// the libraries were torn down.
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace zantaro::test {
namespace {

TEST(HttpClientExit, NoNetworkThreadOutlivesTheApplicationWhileARequestIsBeingMade) {
    // A listener that never accepts nor answers: the request stays in flight.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/slow";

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
