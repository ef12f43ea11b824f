// The service's accounts as they change while the testbed runs: sign-in,
// sign-up and social sign-in issue token pairs, a refresh rotates its pair,
// favourites, notes, refunds and share codes change an account. The seeded
// accounts start as the catalogue made them, with their fixed tokens.
// Access tokens can be made to expire (after a lifetime, or on command), so
// clients meet the 401 a real service gives. Safe from any thread.
#pragma once

#include "testbed/catalogue/catalogue.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zantaro::testbed {

struct IssuedToken {
    std::string token;
    int64_t expires = 0;  // seconds since 1970, as the service sends it
};

struct TokenPair {
    IssuedToken access;
    IssuedToken refresh;
};

// A copy of one account as it stands, with its number in the book.
struct AccountView {
    size_t number = 0;  // 1-based: the account's "id"
    Account account;
    std::vector<std::string> refunds;  // proxy ids, oldest first
};

enum class TokenCheck { Valid, Expired, Unknown };

struct AccessLookup {
    TokenCheck check = TokenCheck::Unknown;
    std::optional<AccountView> view;  // set when valid
};

// What a change of an account answers: nothing on success, else the refusal's
// HTTP status and message.
struct Refusal {
    int status = 400;
    std::string message;
};
using ChangeOutcome = std::optional<Refusal>;

class AccountBook {
public:
    explicit AccountBook(const Catalogue& catalogue);

    AccessLookup byAccessToken(std::string_view token) const;

    std::optional<TokenPair> signIn(const std::string& email, const std::string& password);
    std::variant<TokenPair, Refusal> signUp(const std::string& email, const std::string& password);
    // Signs in (or creates) the account of that e-mail address.
    TokenPair signInSocial(const std::string& email);
    // A new pair for a refresh token issued and not yet used; the old refresh
    // token is spent, as a rotating service does.
    std::optional<TokenPair> refresh(const std::string& refreshToken);

    std::optional<AccountView> account(size_t number) const;

    ChangeOutcome addFavourite(size_t number, size_t proxyIndex);
    ChangeOutcome removeFavourite(size_t number, size_t proxyIndex);
    ChangeOutcome setNote(size_t number, size_t proxyIndex, const std::string& note);
    ChangeOutcome refund(size_t number, size_t proxyIndex, int64_t plan);
    ChangeOutcome applyShareCode(size_t number, const std::string& code);

    // The expiry mode: access tokens issued from now on live this long (none:
    // an hour, never checked); every access token issued so far can be
    // expired at once; every refresh token can be revoked.
    void setAccessTokenLifetime(std::optional<std::chrono::milliseconds> lifetime);
    void expireAccessTokens();
    void revokeRefreshTokens();
    size_t refreshCount() const;

    // Everything an account run changed (accounts, tokens issued and spent,
    // share codes used), for a testbed that keeps its state across runs.
    // Restoring checks the whole state first and changes nothing when any
    // part of it does not fit this catalogue; it says whether it took it.
    nlohmann::json saveState() const;
    bool restoreState(const nlohmann::json& state);

    // The share codes the seed hands out, each good once.
    static constexpr const char* ShareCodes[] = {"TB-SHARE-0001", "TB-SHARE-0002", "TB-SHARE-0003"};

private:
    struct AccessRecord {
        size_t index = 0;
        std::optional<std::chrono::steady_clock::time_point> expiresAt;
        bool expired = false;
    };
    struct Entry {
        Account account;
        std::vector<std::string> refunds;
    };

    TokenPair issueLocked(size_t index);
    AccountView viewLocked(size_t index) const;
    Entry* entryLocked(size_t number);
    size_t createLocked(const std::string& email, const std::string& password);

    const Catalogue& catalogue_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::map<std::string, AccessRecord, std::less<>> access_;
    std::map<std::string, size_t, std::less<>> refresh_;
    std::set<std::string> usedShareCodes_;
    std::optional<std::chrono::milliseconds> lifetime_;
    uint64_t issued_ = 0;
    size_t refreshes_ = 0;
};

}  // namespace zantaro::testbed
