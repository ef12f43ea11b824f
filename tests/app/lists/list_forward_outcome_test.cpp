// The word "Forward all port" leaves when it forwarded fewer ports than it
// asked for: how many of how many, and why the rest were not, as a table of
// outcomes over a window of five ports.
#include "lists/list_forward_outcome.h"

#include "app/support/qt_gtest.h"

#include <gtest/gtest.h>

namespace zantaro::lists {
namespace {

// One outcome of a list forward over a window, and the word it leaves.
struct OutcomeCase {
    const char* name;
    std::set<int64_t> notFree;
    std::map<int64_t, QString> refused;
    std::set<int64_t> reported;
    std::set<int64_t> carrying;
    const char* said;
};

models::ProxyForwardModel forward(int64_t port, const char* proxyId) {
    models::ProxyForwardModel record;
    record.index = port;
    record.proxyId = proxyId;
    return record;
}

TEST(ListForwardOutcome, SaysHowManyOfHowManyAndWhyTheRestWereNot) {
    // clang-format off
    const OutcomeCase cases[] = {
        {"every port", {}, {}, {100, 101, 102, 103, 104}, {100, 101, 102, 103, 104}, ""},
        {"the service gave two", {}, {}, {100, 101}, {100, 101},
         "Forwarded 2 of 5 ports; the service had only 2 proxies for the request"},
        {"the service gave one", {}, {}, {100}, {100},
         "Forwarded 1 of 5 ports; the service had only 1 proxy for the request"},
        {"the service gave none", {}, {}, {}, {}, "Forwarded 0 of 5 ports; the service had no proxy for the request"},
        {"other programs hold two, the rest forwarded", {101, 103}, {}, {100, 102, 104}, {100, 102, 104},
         "Forwarded 3 of 5 ports; in use by other programs: 101, 103"},
        {"a refusal", {}, {{102, QStringLiteral("bind_port_error@busy")}}, {100, 101, 103, 104}, {100, 101, 103, 104},
         "Forwarded 4 of 5 ports; refused: 102 (bind_port_error@busy)"},
        {"a proxy that moved to a later port", {}, {}, {100, 101, 102, 103, 104}, {101, 102, 103, 104},
         "Forwarded 4 of 5 ports; its proxy went to a later port: 100"},
        {"every reason at once", {104}, {{101, QStringLiteral("x")}}, {100, 102}, {100},
         "Forwarded 1 of 5 ports; in use by other programs: 104; refused: 101 (x); its proxy went to a later port: "
         "102; the service had only 3 proxies for the request"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListForwardTally tally{100, 5, c.notFree, c.refused, c.reported, c.carrying, {}};
        EXPECT_EQ(listForwardSummary(tally), QString::fromLatin1(c.said));
    }
}

// The core names each older forward a request ended and where its proxy
// went; the window says it as the local API's reply does, once per port,
// and as a failure only where a port of the window was left.
TEST(ListForwardOutcome, NamesEachForwardTheRequestEnded) {
    struct Case {
        const char* name;
        std::set<int64_t> reported;
        std::set<int64_t> carrying;
        QStringList ended;
        const char* said;
        bool everyPort;
    };
    // clang-format off
    const Case cases[] = {
        {"a forward before the request moved into its window", {100, 101, 102}, {100, 101, 102},
         {QStringLiteral("101 (its proxy went to 100)")},
         "Forwarded 3 of 5 ports; ended: 101 (its proxy went to 100); the service had only 3 proxies for the "
         "request", false},
        {"every port forwarded, an older forward outside ended", {100, 101, 102, 103, 104},
         {100, 101, 102, 103, 104}, {QStringLiteral("90 (its proxy went to 102)")},
         "Forwarded 5 of 5 ports; ended: 90 (its proxy went to 102)", true},
        {"its own port's proxy went to a later port, named once", {100, 101, 102, 103, 104}, {101, 102, 103, 104},
         {QStringLiteral("100 (its proxy went to 103), 90 (its proxy went to 101)")},
         "Forwarded 4 of 5 ports; ended: 100 (its proxy went to 103), 90 (its proxy went to 101)", false},
        {"two notices", {100, 101, 102, 103, 104}, {100, 101, 102, 103, 104},
         {QStringLiteral("90 (its proxy went to 100)"), QStringLiteral("91 (its proxy went to 104)")},
         "Forwarded 5 of 5 ports; ended: 90 (its proxy went to 100), 91 (its proxy went to 104)", true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListForwardTally tally{100, 5, {}, {}, c.reported, c.carrying, c.ended};
        EXPECT_EQ(listForwardSummary(tally), QString::fromLatin1(c.said));
        EXPECT_EQ(forwardedEveryPort(tally), c.everyPort);
    }
}

// The service gives one request at most 100 proxies, however many it had:
// a window of more ports that got that many was given what one request gets,
// and the word says so rather than blame the service's stock.
TEST(ListForwardOutcome, AWindowPastWhatOneRequestGetsNamesTheServicesLimit) {
    const auto ports = [](int64_t from, int64_t count) {
        std::set<int64_t> set;
        for (int64_t port = from; port < from + count; ++port) set.insert(port);
        return set;
    };
    // clang-format off
    const OutcomeCase cases[] = {
        {"one request's most", {}, {}, ports(30000, 100), ports(30000, 100),
         "Forwarded 100 of 1999 ports; the service gives at most 100 proxies a request"},
        {"one request's most, two of them refused", {}, {{30000, QStringLiteral("x")}, {30001, QStringLiteral("y")}},
         ports(30002, 98), ports(30002, 98),
         "Forwarded 98 of 1999 ports; refused: 30000 (x), 30001 (y); the service gives at most 100 proxies a request"},
        {"fewer than one request's most", {}, {}, ports(30000, 99), ports(30000, 99),
         "Forwarded 99 of 1999 ports; the service had only 99 proxies for the request"},
        {"other programs hold all the others", ports(30100, 1899), {}, ports(30000, 100), ports(30000, 100),
         "Forwarded 100 of 1999 ports; in use by other programs: 30100, 30101, 30102, 30103, 30104, 30105, 30106, "
         "30107, 30108, 30109 and 1889 more"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListForwardTally tally{30000, 1999, c.notFree, c.refused, c.reported, c.carrying, {}};
        EXPECT_EQ(listForwardSummary(tally), QString::fromLatin1(c.said));
    }
}

TEST(ListForwardOutcome, LongListsNameTheFirstTenAndCountTheRest) {
    ListForwardTally tally;
    tally.start = 1000;
    tally.count = 30;
    for (int64_t port = 1000; port < 1030; ++port) tally.notFree.insert(port);
    EXPECT_EQ(listForwardSummary(tally),
              QStringLiteral("Forwarded 0 of 30 ports; in use by other programs: 1000, 1001, 1002, 1003, 1004, 1005, "
                             "1006, 1007, 1008, 1009 and 20 more"));
}

TEST(ListForwardOutcome, OnlyTheRequestsOwnForwardsInItsWindowCount) {
    ListForwardTally tally;
    tally.start = 100;
    tally.count = 3;
    tally.takeEnd({forward(100, "key"), forward(101, "another"), forward(102, "key"), forward(103, "key"),
                   models::ProxyForwardModel{}},
                  QStringLiteral("key"));
    EXPECT_EQ(tally.carrying, (std::set<int64_t>{100, 102}));
}

}  // namespace
}  // namespace zantaro::lists
