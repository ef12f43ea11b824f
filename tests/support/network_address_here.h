// An address of the network for tests that move what listens off loopback,
// or where another account listens at one address of a port under the
// every-address format: this machine's own or, in a private network
// namespace with loopback alone (where the tests run), one on a veth pair
// the test makes (root only; 192.0.2.2, or 2001:db8::2 for IPv6), gone at
// its end or with the namespace.
#pragma once

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zantaro::test {

class AddressHere {
public:
    enum class Family { V4, V6 };

    explicit AddressHere(Family family) : family_(family) {
        address_ = machineAddress(family);
        if (!address_.empty() || ::geteuid() != 0) return;
        const bool v6 = family == Family::V6;
        const std::string link = v6 ? "zt-v6net" : "zt-net";
        const std::string made = v6 ? "2001:db8::2" : "192.0.2.2";
        const std::string add = v6 ? "ip -6 addr add " + made + "/128 dev " + link + "0 nodad"
                                   : "ip addr add " + made + "/32 dev " + link + "0";
        made_ = std::system(("ip link add " + link + "0 type veth peer name " + link + "1 2>/dev/null && " + add +
                             " && ip link set " + link + "0 up && ip link set " + link + "1 up")
                                .c_str()) == 0;
        if (made_) address_ = made;
    }
    ~AddressHere() {
        const std::string link = family_ == Family::V6 ? "zt-v6net0" : "zt-net0";
        if (made_ && std::system(("ip link del " + link + " 2>/dev/null").c_str()) != 0) return;
    }
    AddressHere(const AddressHere&) = delete;
    AddressHere& operator=(const AddressHere&) = delete;

    // Empty when there is none and none can be made.
    const std::string& address() const { return address_; }

    // An address of this machine of the family beside loopback (for IPv6,
    // neither loopback nor link-local, which would need its interface
    // named), or nothing.
    static std::string machineAddress(Family family) {
        std::string found;
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) return found;
        for (const ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
            if (!entry->ifa_addr) continue;
            char text[INET6_ADDRSTRLEN] = {};
            if (family == Family::V4 && entry->ifa_addr->sa_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
                if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
                if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
            } else if (family == Family::V6 && entry->ifa_addr->sa_family == AF_INET6) {
                const auto* in = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
                if (IN6_IS_ADDR_LOOPBACK(&in->sin6_addr) || IN6_IS_ADDR_LINKLOCAL(&in->sin6_addr)) continue;
                if (::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text)) found = text;
            }
        }
        ::freeifaddrs(list);
        return found;
    }

private:
    Family family_;
    std::string address_;
    bool made_ = false;
};

// An IPv4 address of the network.
class NetworkAddressHere : public AddressHere {
public:
    NetworkAddressHere() : AddressHere(Family::V4) {}
    static std::string machineAddress() { return AddressHere::machineAddress(Family::V4); }
};

// An IPv6 address of the network.
class Ipv6AddressHere : public AddressHere {
public:
    Ipv6AddressHere() : AddressHere(Family::V6) {}
};

}  // namespace zantaro::test
