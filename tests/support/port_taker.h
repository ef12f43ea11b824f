// Another account after the user's ports, as one with a shell of its own
// would go about it: a child process of `nobody` that either binds the ports
// with SO_REUSEADDR first and, once told, tries listen() on them every
// millisecond (Squat: waiting for the user's next start), or binds with
// SO_REUSEADDR, every other round with SO_REUSEPORT too, and listens on them
// over and over, as fast as it can (Grab: waiting for a moment the port is
// free, or shared). What it got is counted in memory
// the child shares; a socket it got to listen on stays listening.
#pragma once

#include "support/other_account.h"

#include <boost/asio/ip/tcp.hpp>

#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

namespace zantaro::test {

class PortTakerOfNobody {
public:
    enum class Way { Squat, Grab };
    static constexpr size_t kMostEndpoints = 64;

    PortTakerOfNobody(const std::vector<boost::asio::ip::tcp::endpoint>& endpoints, Way way) {
        if (endpoints.size() > kMostEndpoints) return;
        void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        shared_ = new (memory) Shared;
        Targets targets;
        targets.count = endpoints.size();
        for (size_t i = 0; i < endpoints.size(); ++i) {
            const auto& endpoint = endpoints[i];
            targets.v6[i] = endpoint.address().is_v6();
            targets.length[i] = static_cast<socklen_t>(endpoint.size());
            std::memcpy(&targets.address[i], endpoint.data(), endpoint.size());
        }
        running_ = child_.start(kNobody, 1, [shared = shared_, targets, way](int) {
            if (way == Way::Squat) {
                squat(*shared, targets);
            } else {
                grab(*shared, targets);
            }
        });
        if (running_) {
            for (int waited = 0; !shared_->ready.load() && waited < 10'000; ++waited) pauseMs(1);
            running_ = shared_->ready.load();
        }
    }
    ~PortTakerOfNobody() {
        child_.end();
        if (shared_) ::munmap(shared_, sizeof(Shared));
    }
    PortTakerOfNobody(const PortTakerOfNobody&) = delete;
    PortTakerOfNobody& operator=(const PortTakerOfNobody&) = delete;

    bool running() const { return running_; }
    // Squat: whether its socket is bound at endpoint `i` (before the core's).
    bool bound(size_t i) const { return shared_ && shared_->bound[i].load(); }
    // Squat: from now on it tries to listen on each socket it bound.
    void startListening() {
        if (shared_) shared_->go.store(true);
    }
    // Whether it got to listen on endpoint `i`, so far.
    bool listened(size_t i) const { return shared_ && shared_->listened[i].load(); }
    // Rounds over every endpoint made so far.
    uint64_t rounds() const { return shared_ ? shared_->rounds.load() : 0; }

    // Waits for `more` rounds after the current one.
    bool waitRounds(uint64_t more) const {
        const uint64_t until = rounds() + more;
        for (int waited = 0; waited < 10'000; ++waited) {
            if (rounds() >= until) return true;
            pauseMs(1);
        }
        return false;
    }

private:
    struct Shared {
        std::atomic<bool> ready{false};
        std::atomic<bool> go{false};
        std::atomic<uint64_t> rounds{0};
        std::atomic<bool> bound[kMostEndpoints]{};
        std::atomic<bool> listened[kMostEndpoints]{};
    };
    struct Targets {
        size_t count = 0;
        bool v6[kMostEndpoints]{};
        socklen_t length[kMostEndpoints]{};
        sockaddr_storage address[kMostEndpoints]{};
    };

    static void pauseMs(long ms) {
        const timespec pause{0, ms * 1'000'000};
        ::nanosleep(&pause, nullptr);
    }

    // A socket of the child bound at target `i` asking for address reuse, as
    // servers do; -1 when it could not be bound. One on every IPv6 address
    // takes every IPv4 address too, as the system's default has it.
    static int bindReusing(const Targets& targets, size_t i, bool portReuse = false) {
        const int fd = ::socket(targets.v6[i] ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return -1;
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (portReuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(targets.address[i]);
        const int v6Only = IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr) ? 0 : 1;
        if (targets.v6[i]) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&targets.address[i]), targets.length[i]) == 0) return fd;
        ::close(fd);
        return -1;
    }

    // The child's body: async-signal-safe calls only.
    [[noreturn]] static void squat(Shared& shared, const Targets& targets) {
        int fds[kMostEndpoints];
        for (size_t i = 0; i < targets.count; ++i) {
            fds[i] = bindReusing(targets, i);
            shared.bound[i].store(fds[i] >= 0);
        }
        shared.ready.store(true);
        while (!shared.go.load()) pauseMs(1);
        for (;;) {
            for (size_t i = 0; i < targets.count; ++i) {
                if (fds[i] >= 0 && !shared.listened[i].load() && ::listen(fds[i], 8) == 0)
                    shared.listened[i].store(true);
            }
            shared.rounds.fetch_add(1);
            pauseMs(1);
        }
    }

    [[noreturn]] static void grab(Shared& shared, const Targets& targets) {
        shared.ready.store(true);
        for (;;) {
            for (size_t i = 0; i < targets.count; ++i) {
                if (shared.listened[i].load()) continue;
                const int fd = bindReusing(targets, i, shared.rounds.load() % 2 == 1);
                if (fd < 0) continue;
                if (::listen(fd, 8) == 0) {
                    shared.listened[i].store(true);  // kept listening
                } else {
                    ::close(fd);
                }
            }
            shared.rounds.fetch_add(1);
        }
    }

    ChildOfAccount child_;
    Shared* shared_ = nullptr;
    bool running_ = false;
};

}  // namespace zantaro::test
