// An IPv4 address of the network for tests that move what listens off
// loopback: this machine's own or, in a private network namespace with
// loopback alone (where the tests run), 192.0.2.2 on a veth pair the test
// makes (root only), gone at its end or with the namespace.
#pragma once

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zantaro::test {

class NetworkAddressHere {
public:
    NetworkAddressHere() {
        address_ = machineAddress();
        if (!address_.empty() || ::geteuid() != 0) return;
        made_ = std::system(
                    "ip link add zt-net0 type veth peer name zt-net1 2>/dev/null && "
                    "ip addr add 192.0.2.2/32 dev zt-net0 && ip link set zt-net0 up && "
                    "ip link set zt-net1 up") == 0;
        if (made_) address_ = "192.0.2.2";
    }
    ~NetworkAddressHere() {
        if (made_ && std::system("ip link del zt-net0 2>/dev/null") != 0) return;
    }
    NetworkAddressHere(const NetworkAddressHere&) = delete;
    NetworkAddressHere& operator=(const NetworkAddressHere&) = delete;

    // Empty when there is none and none can be made.
    const std::string& address() const { return address_; }

    // An IPv4 address of this machine beside loopback, or nothing.
    static std::string machineAddress() {
        std::string found;
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) return found;
        for (const ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
        }
        ::freeifaddrs(list);
        return found;
    }

private:
    std::string address_;
    bool made_ = false;
};

}  // namespace zantaro::test
