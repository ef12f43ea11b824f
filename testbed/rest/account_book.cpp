/*
 * Keeps every account in a vector whose position is its index, with two maps from token text to
 * that index, one for access tokens and one for refresh tokens. Each public method takes the one
 * mutex and then calls the Locked helpers, which expect it held. Outside the book an account is
 * known by its number, its index plus one. issueLocked adds a fresh pair to both maps: refresh
 * spends the old refresh token, while access tokens stay until marked expired or past a deadline.
 * saveState and restoreState turn the whole book into JSON and back, and restoring builds
 * everything in locals before it replaces anything.
 */
#include "testbed/rest/account_book.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace zantaro::testbed {
namespace {

// Reported to clients when no lifetime is set; byAccessToken never enforces it because such tokens
// carry no deadline.
constexpr auto DefaultAccessLifetime = std::chrono::hours(1);
// Only ever reported in the refresh token's expires field; nothing here checks it.
constexpr auto RefreshLifetime = std::chrono::hours(24 * 30);
// Kept in step with the refusal text in signUp.
constexpr size_t MinimumPasswordLength = 8;

// Wall-clock seconds of now plus fromNow, the form clients receive: an hour ahead gives now plus
// 3600.
int64_t unixSecondsIn(std::chrono::milliseconds fromNow) {
    auto now = std::chrono::system_clock::now() + fromNow;
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

bool contains(const std::vector<size_t>& list, size_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string userPart(const std::string& email) {
    return email.substr(0, email.find('@'));
}

}  // namespace

// Seeded accounts keep the catalogue's tokens; their access tokens have no deadline and fail only
// after expireAccessTokens.
AccountBook::AccountBook(const Catalogue& catalogue) : catalogue_(catalogue) {
    for (const Account& seeded : catalogue.accounts()) {
        size_t index = entries_.size();
        entries_.push_back(Entry{seeded, {}});
        access_[seeded.accessToken] = AccessRecord{index, std::nullopt, false};
        refresh_[seeded.refreshToken] = index;
    }
}

// Unknown for an empty or never-issued token, Expired when flagged or past its deadline, otherwise
// Valid with a copy of the account.
AccessLookup AccountBook::byAccessToken(std::string_view token) const {
    std::lock_guard lock(mutex_);
    auto it = access_.find(token);
    if (token.empty() || it == access_.end()) return {};
    const AccessRecord& record = it->second;
    // The deadline uses the steady clock, so changing the system clock neither expires nor revives
    // a token.
    bool expired = record.expired || (record.expiresAt && std::chrono::steady_clock::now() >= *record.expiresAt);
    if (expired) return {TokenCheck::Expired, std::nullopt};
    return {TokenCheck::Valid, viewLocked(record.index)};
}

TokenPair AccountBook::issueLocked(size_t index) {
    std::string stem = "tb-" + userPart(entries_[index].account.email);
    std::string serial = std::to_string(++issued_);
    auto lifetime = lifetime_.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(DefaultAccessLifetime));
    TokenPair pair;
    pair.access = {stem + "-access-" + serial, unixSecondsIn(lifetime)};
    pair.refresh = {stem + "-refresh-" + serial,
                    unixSecondsIn(std::chrono::duration_cast<std::chrono::milliseconds>(RefreshLifetime))};
    std::optional<std::chrono::steady_clock::time_point> expiresAt;
    // A deadline exists only while a lifetime is set, and it is fixed at issue, so a later change
    // of lifetime leaves issued tokens as they are.
    if (lifetime_) expiresAt = std::chrono::steady_clock::now() + *lifetime_;
    access_[pair.access.token] = AccessRecord{index, expiresAt, false};
    refresh_[pair.refresh.token] = index;
    return pair;
}

AccountView AccountBook::viewLocked(size_t index) const {
    return AccountView{index + 1, entries_[index].account, entries_[index].refunds};
}

// Numbers are 1-based: 0 or anything past the last entry gives nullptr, which callers answer with
// 401.
AccountBook::Entry* AccountBook::entryLocked(size_t number) {
    if (number == 0 || number > entries_.size()) return nullptr;
    return &entries_[number - 1];
}

// A new account gets plan 1 only, no stored tokens and the e-mail's user part as its name.
size_t AccountBook::createLocked(const std::string& email, const std::string& password) {
    Account account;
    account.email = email;
    account.password = password;
    account.name = userPart(email);
    account.plans = {1};
    entries_.push_back(Entry{std::move(account), {}});
    return entries_.size() - 1;
}

// The first account with that e-mail wins. An empty stored password never matches, so accounts
// made by social sign-in cannot sign in by password.
std::optional<TokenPair> AccountBook::signIn(const std::string& email, const std::string& password) {
    std::lock_guard lock(mutex_);
    for (size_t index = 0; index < entries_.size(); ++index) {
        const Account& account = entries_[index].account;
        if (account.email == email && !account.password.empty() && account.password == password) {
            return issueLocked(index);
        }
    }
    return std::nullopt;
}

std::variant<TokenPair, Refusal> AccountBook::signUp(const std::string& email, const std::string& password) {
    std::lock_guard lock(mutex_);
    // Checked in this order; an empty e-mail fails the find before front is reached, and "a@"
    // passes.
    if (email.find('@') == std::string::npos || email.front() == '@') return Refusal{400, "Invalid email address"};
    if (password.size() < MinimumPasswordLength) return Refusal{400, "Password must be at least 8 characters"};
    bool taken =
        std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.account.email == email; });
    // E-mail addresses are compared exactly, so case matters.
    if (taken) return Refusal{400, "Email already exists"};
    return issueLocked(createLocked(email, password));
}

TokenPair AccountBook::signInSocial(const std::string& email) {
    std::lock_guard lock(mutex_);
    for (size_t index = 0; index < entries_.size(); ++index) {
        if (entries_[index].account.email == email) return issueLocked(index);
    }
    // An unknown address makes a new account with no password.
    return issueLocked(createLocked(email, ""));
}

std::optional<TokenPair> AccountBook::refresh(const std::string& refreshToken) {
    std::lock_guard lock(mutex_);
    auto it = refresh_.find(refreshToken);
    if (refreshToken.empty() || it == refresh_.end()) return std::nullopt;
    size_t index = it->second;
    // Erased before the new pair is issued, so a second use of the same refresh token gets
    // nothing; the access token of the old pair stays valid.
    refresh_.erase(it);
    ++refreshes_;
    return issueLocked(index);
}

std::optional<AccountView> AccountBook::account(size_t number) const {
    std::lock_guard lock(mutex_);
    if (number == 0 || number > entries_.size()) return std::nullopt;
    return viewLocked(number - 1);
}

ChangeOutcome AccountBook::addFavourite(size_t number, size_t proxyIndex) {
    std::lock_guard lock(mutex_);
    Entry* entry = entryLocked(number);
    if (!entry) return Refusal{401, "Unauthorized"};
    auto& favourites = entry->account.favourites;
    if (contains(favourites, proxyIndex)) return Refusal{400, "The proxy is already a favorite"};
    favourites.push_back(proxyIndex);
    return std::nullopt;
}

ChangeOutcome AccountBook::removeFavourite(size_t number, size_t proxyIndex) {
    std::lock_guard lock(mutex_);
    Entry* entry = entryLocked(number);
    if (!entry) return Refusal{401, "Unauthorized"};
    auto& favourites = entry->account.favourites;
    auto it = std::find(favourites.begin(), favourites.end(), proxyIndex);
    if (it == favourites.end()) return Refusal{400, "The proxy is not a favorite"};
    favourites.erase(it);
    // The note goes with the favourite, since setNote only accepts favourites.
    entry->account.notes.erase(proxyIndex);
    return std::nullopt;
}

ChangeOutcome AccountBook::setNote(size_t number, size_t proxyIndex, const std::string& note) {
    std::lock_guard lock(mutex_);
    Entry* entry = entryLocked(number);
    if (!entry) return Refusal{401, "Unauthorized"};
    if (!contains(entry->account.favourites, proxyIndex)) return Refusal{400, "The proxy is not a favorite"};
    // An empty note clears the note instead of storing an empty one.
    if (note.empty()) {
        entry->account.notes.erase(proxyIndex);
    } else {
        entry->account.notes[proxyIndex] = note;
    }
    return std::nullopt;
}

ChangeOutcome AccountBook::refund(size_t number, size_t proxyIndex, int64_t plan) {
    std::lock_guard lock(mutex_);
    Entry* entry = entryLocked(number);
    if (!entry) return Refusal{401, "Unauthorized"};
    // at throws std::out_of_range for an index outside the catalogue, before any refusal is
    // chosen.
    const CatalogueProxy& proxy = catalogue_.proxies().at(proxyIndex);
    if (!contains(entry->account.today, proxyIndex)) return Refusal{400, "The proxy is not in your Today list"};
    if (proxy.plan != plan) return Refusal{400, "The plan does not match the proxy"};
    // Refunds are kept by proxy id, so one refund per proxy for each account.
    if (std::find(entry->refunds.begin(), entry->refunds.end(), proxy.id) != entry->refunds.end()) {
        return Refusal{400, "A refund of this proxy was already requested"};
    }
    entry->refunds.push_back(proxy.id);
    return std::nullopt;
}

ChangeOutcome AccountBook::applyShareCode(size_t number, const std::string& code) {
    std::lock_guard lock(mutex_);
    Entry* entry = entryLocked(number);
    if (!entry) return Refusal{401, "Unauthorized"};
    bool known = std::find(std::begin(ShareCodes), std::end(ShareCodes), code) != std::end(ShareCodes);
    if (!known) return Refusal{400, "Invalid share code"};
    // The used set spans all accounts: a code spent by one account is refused to every other.
    if (!usedShareCodes_.insert(code).second) return Refusal{400, "The share code was already used"};
    auto& plans = entry->account.plans;
    // Plan 2 is added once; a second valid code leaves the plans as they were.
    if (std::find(plans.begin(), plans.end(), 2) == plans.end()) plans.push_back(2);
    return std::nullopt;
}

void AccountBook::setAccessTokenLifetime(std::optional<std::chrono::milliseconds> lifetime) {
    std::lock_guard lock(mutex_);
    lifetime_ = lifetime;
}

void AccountBook::expireAccessTokens() {
    std::lock_guard lock(mutex_);
    // Flags every access token issued so far, the seeded ones too; tokens issued afterwards are
    // not flagged.
    for (auto& [token, record] : access_) record.expired = true;
}

void AccountBook::revokeRefreshTokens() {
    std::lock_guard lock(mutex_);
    // Every refresh token, seeded ones included, stops working; pairs issued afterwards refresh
    // normally.
    refresh_.clear();
}

size_t AccountBook::refreshCount() const {
    std::lock_guard lock(mutex_);
    return refreshes_;
}

nlohmann::json AccountBook::saveState() const {
    std::lock_guard lock(mutex_);
    nlohmann::json accounts = nlohmann::json::array();
    for (const Entry& entry : entries_) {
        const Account& a = entry.account;
        nlohmann::json notes = nlohmann::json::object();
        // JSON object keys must be strings, so proxy indexes are written in decimal.
        for (const auto& [proxy, note] : a.notes) notes[std::to_string(proxy)] = note;
        accounts.push_back({{"email", a.email},
                            {"password", a.password},
                            {"accessToken", a.accessToken},
                            {"refreshToken", a.refreshToken},
                            {"name", a.name},
                            {"plans", a.plans},
                            {"today", a.today},
                            {"favourites", a.favourites},
                            {"notes", std::move(notes)},
                            {"insufficientBalance", a.insufficientBalance},
                            {"refunds", entry.refunds}});
    }
    // Lifetimes start afresh with each run; only a token expired on command stays expired.
    nlohmann::json access = nlohmann::json::object();
    // The account is saved as its 0-based index, not its number.
    for (const auto& [token, record] : access_) access[token] = {{"account", record.index}, {"expired", record.expired}};
    nlohmann::json refresh = nlohmann::json::object();
    for (const auto& [token, index] : refresh_) refresh[token] = index;
    return {{"accounts", std::move(accounts)}, {"accessTokens", std::move(access)},
            {"refreshTokens", std::move(refresh)}, {"usedShareCodes", usedShareCodes_},
            {"issued", issued_}, {"refreshes", refreshes_}};
}

// A missing key, a wrong type or an index out of range throws inside the try, which gives false
// with the book unchanged.
bool AccountBook::restoreState(const nlohmann::json& state) {
    std::vector<Entry> entries;
    std::map<std::string, AccessRecord, std::less<>> access;
    std::map<std::string, size_t, std::less<>> refresh;
    std::set<std::string> usedShareCodes;
    uint64_t issued = 0;
    size_t refreshes = 0;
    const size_t proxies = catalogue_.proxies().size();
    // Each index must fall inside this catalogue: with 300 proxies, index 300 makes the whole
    // restore fail.
    auto proxyList = [&](const nlohmann::json& list) {
        auto indexes = list.get<std::vector<size_t>>();
        for (size_t index : indexes) {
            if (index >= proxies) throw std::out_of_range("a proxy outside the catalogue");
        }
        return indexes;
    };
    try {
        for (const auto& saved : state.at("accounts")) {
            Entry entry;
            Account& a = entry.account;
            a.email = saved.at("email").get<std::string>();
            a.password = saved.at("password").get<std::string>();
            a.accessToken = saved.at("accessToken").get<std::string>();
            a.refreshToken = saved.at("refreshToken").get<std::string>();
            a.name = saved.at("name").get<std::string>();
            a.plans = saved.at("plans").get<std::vector<int64_t>>();
            a.today = proxyList(saved.at("today"));
            a.favourites = proxyList(saved.at("favourites"));
            for (const auto& [proxy, note] : saved.at("notes").items()) {
                // std::stoul throws on a key that is not a number; the catch turns that into false
                // as well.
                const size_t index = std::stoul(proxy);
                if (index >= proxies) throw std::out_of_range("a note on a proxy outside the catalogue");
                a.notes[index] = note.get<std::string>();
            }
            a.insufficientBalance = saved.at("insufficientBalance").get<bool>();
            entry.refunds = saved.at("refunds").get<std::vector<std::string>>();
            entries.push_back(std::move(entry));
        }
        // A token must name one of the accounts just read, so it is checked only after all of them
        // are built.
        auto account = [&](const nlohmann::json& index) {
            const auto value = index.get<size_t>();
            if (value >= entries.size()) throw std::out_of_range("a token of no account");
            return value;
        };
        for (const auto& [token, record] : state.at("accessTokens").items()) {
            // Restored access tokens get no deadline; only the expired flag carries over.
            access[token] = AccessRecord{account(record.at("account")), std::nullopt, record.at("expired").get<bool>()};
        }
        for (const auto& [token, index] : state.at("refreshTokens").items()) refresh[token] = account(index);
        usedShareCodes = state.at("usedShareCodes").get<std::set<std::string>>();
        issued = state.at("issued").get<uint64_t>();
        refreshes = state.at("refreshes").get<size_t>();
    } catch (const std::exception&) {
        return false;
    }
    // The lock is held only for the swap; parsing reads nothing but the catalogue.
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
    access_ = std::move(access);
    refresh_ = std::move(refresh);
    usedShareCodes_ = std::move(usedShareCodes);
    issued_ = issued;
    refreshes_ = refreshes;
    return true;
}

}  // namespace zantaro::testbed
