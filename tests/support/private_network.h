// A test that needs the machine's network to itself runs in a private
// network namespace: there a sysctl of the network, such as the ports the
// kernel hands out for outgoing connections and port-0 binds
// (/proc/sys/net/ipv4/ip_local_port_range), is the test's alone, and no
// other program's socket takes a port it counts on. The test's process
// starts itself again under `unshare -n` with only that test selected, and
// the test passes or fails as that run does. Root only.
//
//     void SetUp() override {
//         if (!inPrivateNetwork()) return runAgainInPrivateNetwork(ranElsewhere);
//         ...  // the test's own set-up, in the namespace
//     }
//     TEST_F(...) { if (ranElsewhere) return; ... }
#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zantaro::test {

inline constexpr const char* kPrivateNetworkVariable = "ZANTARO_TEST_IN_PRIVATE_NETWORK";

inline bool inPrivateNetwork() {
    return std::getenv(kPrivateNetworkVariable) != nullptr;
}

// The namespace's loopback starts down, without 127.0.0.1.
inline bool bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// The ports the kernel hands out in this namespace, both ends included.
inline bool setOutgoingPorts(int first, int last) {
    std::ofstream("/proc/sys/net/ipv4/ip_local_port_range") << first << ' ' << last << '\n';
    int low = 0;
    int high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    return low == first && high == last;
}

// Runs the current test again in a private network namespace, with
// `environment` ("NAME=value") over this process's, and adds a failure when
// it fails there; `ranElsewhere` says the test's body has nothing left to do
// here. Skips the test where it is not root.
inline void runAgainInPrivateNetwork(bool& ranElsewhere, std::vector<std::string> environment = {},
                                     std::chrono::seconds limit = std::chrono::seconds(150)) {
    ranElsewhere = true;
    if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    TempDir folder;
    const std::string output = (folder.path() / "output").string();
    environment.push_back(std::string(kPrivateNetworkVariable) + "=1");
    ChildProcess::Launch launch;
    launch.searchPath = true;
    launch.environment = std::move(environment);
    ChildProcess child;
    ASSERT_TRUE(child.start("unshare",
                            {"-n", self, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                            output, launch));
    const auto status = child.waitForExit(limit);
    std::stringstream said;
    said << std::ifstream(output).rdbuf();
    if (status != 0) {
        ADD_FAILURE() << "in a private network namespace it "
                      << (status ? "ended with " + std::to_string(*status) : std::string("did not end in time"))
                      << ":\n"
                      << said.str();
    }
}

}  // namespace zantaro::test
