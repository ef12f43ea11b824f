// The local login of a forwarded port as its clients meet it, through both
// engines of one real port: SOCKS5 clients give the user name and password
// as two fields, HTTP clients as Basic "user:password", which splits at the
// first colon. A switch on with a field empty protects nothing and the core
// does not ask for a login then.
#include "support/curl.h"
#include "support/road_fixture.h"

namespace zantaro::core {
namespace {

struct LoginRow {
    std::string label;
    std::string user;
    std::string password;
    bool httpPasses;   // an HTTP client giving this login gets through
    bool loginAsked;   // a client giving none is refused
};

class LocalLogins : public test::RoadFixture {
protected:
    // curl through the port as an HTTP proxy client: the status of a plain
    // request, 401 when the port refused the login.
    std::string httpStatus(uint16_t port, const std::optional<std::string>& login) {
        std::string arguments = "-o /dev/null -w '%{http_code}' -x http://127.0.0.1:" + std::to_string(port);
        if (login) arguments += " --proxy-user '" + *login + "'";
        return test::runCurl(arguments + " http://http.testbed/").output;
    }

    // A SOCKS5 client that says "ping" to the echo destination; whether it came back.
    bool socksEchoes(uint16_t port, const std::optional<std::pair<std::string, std::string>>& login) {
        auto session = test::socks5Connect(io, port, testbed::names::Echo, 7, login);
        if (!session) return false;
        test::writeAll(session->socket, "ping");
        return test::readExactly(session->socket, 4) == "ping";
    }
};

TEST_F(LocalLogins, EachEngineTakesTheLoginAsItsProtocolCarriesIt) {
    const LoginRow rows[] = {
        {"colon in the password", "alice", "s3cret:pw", true, true},
        // Basic cannot carry it: "al:ice:pw" reads as user "al".
        {"colon in the user name", "al:ice", "pw", false, true},
        {"empty password", "alice", "", true, false},
    };
    for (const LoginRow& row : rows) {
        SCOPED_TRACE(row.label);
        useLocalAuth(true, row.user, row.password);
        auto& port = openPort(false);
        const std::string login = row.user + ":" + row.password;

        EXPECT_TRUE(socksEchoes(port.port, std::pair{row.user, row.password}));
        EXPECT_EQ(httpStatus(port.port, login), row.httpPasses ? "200" : "401");

        EXPECT_EQ(socksEchoes(port.port, std::nullopt), !row.loginAsked);
        EXPECT_EQ(httpStatus(port.port, std::nullopt), row.loginAsked ? "401" : "200");
        if (row.loginAsked) {
            // Only the whole password passes, on either engine.
            const std::string cut = row.password.substr(0, row.password.size() - 1);
            EXPECT_FALSE(socksEchoes(port.port, std::pair{row.user, cut}));
            EXPECT_EQ(httpStatus(port.port, row.user + ":" + cut), "401");
        }
        ports.clear();
    }
}

}  // namespace
}  // namespace zantaro::core
