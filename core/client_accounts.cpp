/*
 * Maps the platform's verdict on who owns an accepted connection to a ClientAccount. It counts the
 * questions put about local clients and logs the first failure to learn owners once per process.
 */
#include "client_accounts.h"

#include "utils/logger.h"
#include "whose_client.h"

#include <atomic>

namespace zantaro::core {
namespace {

std::atomic<uint64_t> questionsAsked{0};
std::atomic<bool> failureLogged{false};

}  // namespace

ClientAccount clientAccount(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote) {
    const net::ClientVerdict verdict = net::whoseClient(net::Listener::DescriptorShare, local, remote);
    // A client on the network is the only one not asked about.
    if (verdict.owner.kind != net::ClientOwner::Kind::Network) ++questionsAsked;
    // exchange(true) lets only the first Untold verdict write the line, even across threads.
    if (verdict.owner.kind == net::ClientOwner::Kind::Untold && !failureLogged.exchange(true)) {
        log::line("The accounts behind connections cannot be learnt (" + verdict.owner.why +
                  "): every client on this machine counts as the user's own");
    }
    // uid passes through as the verdict gives it; `gone` is set only for the Gone kind.
    return {verdict.own, verdict.owner.uid, verdict.owner.kind == net::ClientOwner::Kind::Gone};
}

uint64_t clientQuestionsForTesting() {
    return questionsAsked.load();
}

}  // namespace zantaro::core
