// An IPv6 address of this machine beside loopback, for tests where another
// account listens at one address of a port under the every-address format:
// the machine's own (global or unique local) or, where it has none (in a
// private network namespace with loopback alone), 2001:db8::2 on a veth
// pair the test makes (root only), gone at its end or with the namespace.
#pragma once

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zantaro::test {

class Ipv6AddressHere {
public:
    Ipv6AddressHere() {
        address_ = machineAddress();
        if (!address_.empty() || ::geteuid() != 0) return;
        made_ = std::system(
                    "ip link add zt-v6net0 type veth peer name zt-v6net1 2>/dev/null && "
                    "ip -6 addr add 2001:db8::2/128 dev zt-v6net0 nodad && ip link set zt-v6net0 up && "
                    "ip link set zt-v6net1 up") == 0;
        if (made_) address_ = "2001:db8::2";
    }
    ~Ipv6AddressHere() {
        if (made_ && std::system("ip link del zt-v6net0 2>/dev/null") != 0) return;
    }
    Ipv6AddressHere(const Ipv6AddressHere&) = delete;
    Ipv6AddressHere& operator=(const Ipv6AddressHere&) = delete;

    // Empty when there is none and none can be made.
    const std::string& address() const { return address_; }

    // An IPv6 address of this machine that is neither loopback nor
    // link-local (which would need its interface named), or nothing.
    static std::string machineAddress() {
        std::string found;
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) return found;
        for (const ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET6) continue;
            const auto* in = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (IN6_IS_ADDR_LOOPBACK(&in->sin6_addr) || IN6_IS_ADDR_LINKLOCAL(&in->sin6_addr)) continue;
            char text[INET6_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text)) found = text;
        }
        ::freeifaddrs(list);
        return found;
    }

private:
    std::string address_;
    bool made_ = false;
};

}  // namespace zantaro::test
