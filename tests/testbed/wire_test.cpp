// The byte formats the upstream servers read and write.
#include "testbed/wire/form.h"
#include "testbed/wire/socks5.h"
#include "testbed/wire/udp_frame.h"

#include "testbed_fixture.h"

namespace zantaro::testbed {
namespace {

using testing::bytes;

TEST(SocksRequestParser, ReadsEachAddressForm) {
    struct Case {
        std::vector<uint8_t> input;
        uint8_t command;
        uint8_t type;
        std::string host;
        uint16_t port;
    };
    std::vector<uint8_t> sixteenZerosThenOne(16, 0);
    sixteenZerosThenOne.back() = 1;
    std::vector<uint8_t> ipv6{0x05, 0x01, 0x00, 0x04};
    ipv6.insert(ipv6.end(), sixteenZerosThenOne.begin(), sixteenZerosThenOne.end());
    ipv6.push_back(0x1F);
    ipv6.push_back(0x90);
    std::vector<Case> cases{
        {bytes({0x05, 0x01, 0x00, 0x01, 1, 2, 3, 4, 0x00, 0x50}), 0x01, wire::atyp::Ipv4, "1.2.3.4", 80},
        {ipv6, 0x01, wire::atyp::Ipv6, "::1", 8080},
        {bytes({0x05, 0x03, 0x00, 0x03, 3, 'a', '.', 'b', 0x01, 0xBB}), 0x03, wire::atyp::Domain, "a.b", 443},
    };
    for (const auto& c : cases) {
        auto parsed = wire::parseRequest(c.input);
        ASSERT_EQ(parsed.status, wire::ParseStatus::Done);
        EXPECT_EQ(parsed.consumed, c.input.size());
        EXPECT_EQ(parsed.value.version, 0x05);
        EXPECT_EQ(parsed.value.command, c.command);
        EXPECT_EQ(parsed.value.address.type, c.type);
        EXPECT_EQ(parsed.value.address.host, c.host);
        EXPECT_EQ(parsed.value.address.port, c.port);
    }
}

TEST(SocksRequestParser, AsksForMoreUntilTheRequestIsWholeAndLeavesWhatFollows) {
    auto whole = bytes({0x05, 0x01, 0x00, 0x03, 4, 'h', 'o', 's', 't', 0x00, 0x07, 'x', 'y'});
    for (size_t length = 0; length < whole.size() - 2; ++length) {
        auto parsed = wire::parseRequest(std::span<const uint8_t>(whole.data(), length));
        EXPECT_EQ(parsed.status, wire::ParseStatus::NeedMore) << "after " << length << " bytes";
    }
    auto parsed = wire::parseRequest(whole);
    ASSERT_EQ(parsed.status, wire::ParseStatus::Done);
    EXPECT_EQ(parsed.consumed, whole.size() - 2);
}

TEST(SocksRequestParser, AnUnknownAddressTypeIsAnError) {
    auto parsed = wire::parseRequest(bytes({0x05, 0x01, 0x00, 0x02, 1, 2, 3, 4, 0, 80}));
    EXPECT_EQ(parsed.status, wire::ParseStatus::Error);
}

TEST(SocksReply, IsWrittenInTheScriptedForm) {
    wire::Reply ipv4;
    ipv4.code = 0x09;
    ipv4.address = {127, 0, 0, 1};
    ipv4.port = 0x1234;
    EXPECT_EQ(wire::buildReply(ipv4), bytes({0x05, 0x09, 0x00, 0x01, 127, 0, 0, 1, 0x12, 0x34}));

    wire::Reply ipv6;
    ipv6.type = wire::atyp::Ipv6;
    EXPECT_EQ(wire::buildReply(ipv6).size(), 22u);

    wire::Reply badVersion;
    badVersion.version = 0x04;
    EXPECT_EQ(wire::buildReply(badVersion)[0], 0x04);

    wire::Reply name;
    name.type = wire::atyp::Domain;
    name.domain = "ab";
    EXPECT_EQ(wire::buildReply(name), bytes({0x05, 0x00, 0x00, 0x03, 2, 'a', 'b', 0, 0}));
}

TEST(CredentialDatagram, IsExactlyUserAndPasswordAfterVersionFive) {
    auto good = wire::parseCredentialDatagram(bytes({0x05, 2, 'u', 's', 3, 'p', 'w', 'd'}));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->username, "us");
    EXPECT_EQ(good->password, "pwd");
    EXPECT_TRUE(wire::parseCredentialDatagram(bytes({0x05, 0, 0})));

    std::vector<std::vector<uint8_t>> bad{
        bytes({0x01, 2, 'u', 's', 3, 'p', 'w', 'd'}),       // not version 5
        bytes({0x05, 2, 'u', 's', 3, 'p', 'w'}),            // short
        bytes({0x05, 2, 'u', 's', 3, 'p', 'w', 'd', 'x'}),  // trailing byte
        bytes({0x05, 9, 'u'}),
        bytes({}),
    };
    for (const auto& datagram : bad) EXPECT_FALSE(wire::parseCredentialDatagram(datagram));
}

TEST(LoginRequest, FollowsRfc1929) {
    auto login = wire::parseLoginRequest(bytes({0x01, 1, 'a', 2, 'b', 'c'}));
    ASSERT_EQ(login.status, wire::ParseStatus::Done);
    EXPECT_EQ(login.value.username, "a");
    EXPECT_EQ(login.value.password, "bc");
    EXPECT_EQ(wire::parseLoginRequest(bytes({0x01, 1, 'a', 2, 'b'})).status, wire::ParseStatus::NeedMore);
    EXPECT_EQ(wire::parseLoginRequest(bytes({0x05, 1, 'a', 1, 'b'})).status, wire::ParseStatus::Error);
}

TEST(Greeting, ListsTheOfferedMethods) {
    auto greeting = wire::parseGreeting(bytes({0x05, 2, 0x00, 0x02}));
    ASSERT_EQ(greeting.status, wire::ParseStatus::Done);
    EXPECT_EQ(greeting.value.methods, bytes({0x00, 0x02}));
    EXPECT_EQ(wire::parseGreeting(bytes({0x05, 2, 0x00})).status, wire::ParseStatus::NeedMore);
}

TEST(UdpFrame, RoundTripsAndRejectsWrongMarkers) {
    wire::Bytes frame;
    wire::appendFrame(frame, 0x0A, bytes({0xAB, 0xCD}));
    EXPECT_EQ(frame, bytes({0x0A, 0x06, 0x00, 0x02, 0xAB, 0xCD}));
    auto parsed = wire::parseFrame(frame);
    ASSERT_EQ(parsed.status, wire::ParseStatus::Done);
    EXPECT_EQ(parsed.consumed, 6u);
    EXPECT_EQ(std::vector<uint8_t>(parsed.value.payload.begin(), parsed.value.payload.end()), bytes({0xAB, 0xCD}));

    EXPECT_EQ(wire::parseFrame(bytes({0x0A, 0x06, 0x00, 0x02, 0xAB})).status, wire::ParseStatus::NeedMore);
    EXPECT_EQ(wire::parseFrame(bytes({0x0A, 0x07, 0x00, 0x00})).status, wire::ParseStatus::Error);
    EXPECT_EQ(wire::parseFrame(bytes({0xEE, 0x06, 0x00, 0x00})).status, wire::ParseStatus::Error);
    EXPECT_EQ(wire::parseFrame(bytes({0xEE, 0x06, 0x00, 0x00}), {0x0A, 0x0F, 0xEE}).status, wire::ParseStatus::Done);
    auto empty = wire::parseFrame(bytes({0x0A, 0x06, 0x00, 0x00}));
    ASSERT_EQ(empty.status, wire::ParseStatus::Done);
    EXPECT_TRUE(empty.value.payload.empty());
}

TEST(FormEncoding, DecodesQueriesAndBodiesAsTheServiceReadsThem) {
    auto fields = wire::parseForm("clientCountryCode=VN&plan=&proxyId=42&city=Ho+Chi%20Minh&bad=%zz");
    EXPECT_EQ(fields["clientCountryCode"], "VN");
    EXPECT_EQ(fields["plan"], "");
    EXPECT_EQ(fields["proxyId"], "42");
    EXPECT_EQ(fields["city"], "Ho Chi Minh");
    EXPECT_EQ(fields["bad"], "%zz");
    EXPECT_EQ(wire::encodeForm({{"proxyId", "42"}, {"clientCountryCode", "VN"}, {"plan", ""}}),
              "clientCountryCode=VN&plan=&proxyId=42");
}

}  // namespace
}  // namespace zantaro::testbed
