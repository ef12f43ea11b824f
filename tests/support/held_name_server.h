// The machine's name server as a test in a private network namespace plays
// it (support/private_network.h): at the address /etc/resolv.conf names
// first, on the namespace's loopback, it holds every query unanswered until
// the test lets them go, and then says each name does not exist. A lookup
// of the system resolver waits there as long as the test wants. Root only.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zantaro::test {

class HeldNameServer {
public:
    HeldNameServer() {
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address(firstNameServer(), error);
        if (error || !address.is_v4()) {
            why_ = "no IPv4 name server in /etc/resolv.conf";
            return;
        }
        const std::string text = address.to_string();
        // 127/8 is the loopback's already.
        if (!address.is_loopback() && std::system(("ip addr add " + text + "/32 dev lo").c_str()) != 0) {
            why_ = "cannot put " + text + " on the loopback";
            return;
        }
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(address.to_v4().to_uint());
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
            why_ = "cannot bind " + text + ":53";
            return;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~HeldNameServer() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    HeldNameServer(const HeldNameServer&) = delete;
    HeldNameServer& operator=(const HeldNameServer&) = delete;

    // Empty when it serves; otherwise why not.
    const std::string& why() const { return why_; }
    // Queries that wait for an answer now.
    size_t held() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    // Every query held, and every later one, is answered: no such name.
    void answer() { answering_ = true; }

private:
    struct Query {
        std::string bytes;
        sockaddr_in from{};
    };

    static std::string firstNameServer() {
        std::ifstream conf("/etc/resolv.conf");
        for (std::string line; std::getline(conf, line);) {
            std::istringstream words(line);
            std::string keyword;
            std::string address;
            if (words >> keyword >> address && keyword == "nameserver") return address;
        }
        return "127.0.0.1";  // the resolver's own default
    }

    // The question of `query` answered "no such name" (RCODE 3), with no
    // other record.
    static std::string noSuchName(const std::string& query) {
        size_t end = 12;
        while (end < query.size() && query[end] != 0) end += 1 + static_cast<unsigned char>(query[end]);
        end += 1 + 4;  // the root label, QTYPE and QCLASS
        if (end > query.size()) return {};
        std::string reply = query.substr(0, end);
        reply[2] = static_cast<char>(0x80 | (reply[2] & 0x79));  // a response, with the query's opcode and RD
        reply[3] = static_cast<char>(0x83);                      // recursion available; no such name
        reply.replace(4, 8, std::string("\0\1\0\0\0\0\0\0", 8));
        return reply;
    }

    void reply(const Query& query) {
        const std::string answer = noSuchName(query.bytes);
        if (answer.empty()) return;
        ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&query.from),
                 sizeof query.from);
    }

    void serve() {
        while (!stopping_) {
            if (answering_) {
                std::vector<Query> waiting;
                {
                    std::lock_guard lock(mutex_);
                    waiting.swap(held_);
                }
                for (const auto& query : waiting) reply(query);
            }
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 20) != 1) continue;
            Query query;
            char buffer[1500];
            socklen_t length = sizeof query.from;
            const ssize_t got =
                ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&query.from), &length);
            if (got < 12) continue;
            query.bytes.assign(buffer, static_cast<size_t>(got));
            std::lock_guard lock(mutex_);
            held_.push_back(std::move(query));
        }
    }

    int fd_ = -1;
    std::string why_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> answering_{false};
    std::mutex mutex_;
    std::vector<Query> held_;
    std::thread thread_;
};

}  // namespace zantaro::test
