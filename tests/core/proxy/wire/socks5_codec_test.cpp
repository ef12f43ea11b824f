/*
 * Checks the SOCKS5 wire helpers against exact bytes. The covered helpers build the CONNECT
 * request sent upstream, size the upstream's reply, parse a local client's methods, login and
 * request, and write and read address records, plus the core side of the direct handshake. Parsers
 * report NeedMore, Done or Invalid with the bytes consumed, so the tests feed whole, cut and
 * trailing buffers to show where parsing stops. Builders give a value or an error, and outputs are
 * compared as hex so a mismatch shows byte by byte.
 */
#include "proxy/wire/socks5_address.h"
#include "proxy/wire/socks5_auth.h"
#include "proxy/wire/socks5_request.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

namespace zantaro::core::proxy {
namespace {

using test::bytes;
using test::hex;

// --- MakePaketActiveForward ---------------------------------------------------

struct ForwardCase {
    // Host and port as text: dotted IPv4, bracketed IPv6 or a name, then a colon and the port.
    std::string address;
    std::string packet;  // empty when an error is expected
    std::string error;
};

class ForwardPacket : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(ForwardPacket, BuildsTheConnectRequestOrNamesTheProblem) {
    const auto& c = GetParam();
    // Each case either yields the whole request or fails with exactly the given text; the expected
    // texts differ in prefix, so each is matched in full.
    auto result = MakePaketActiveForward(c.address);
    if (c.error.empty()) {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(hex(result.value()), hex(c.packet));
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
}

// The request is 5, 1, a zero byte and the address type, then the address and a big-endian port:
// 80 is 0x00 0x50, 8080 is 0x1F 0x90 and 443 is 0x01 0xBB. An IPv4-mapped IPv6 address goes out as
// type 1 with four bytes. A leading plus on the port is accepted, ports outside 1 to 65535 are
// refused, and so is a 256-byte name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardPacket,
    ::testing::Values(
        ForwardCase{"1.2.3.4:80", bytes({5, 1, 0, 1, 1, 2, 3, 4, 0, 0x50}), ""},
        ForwardCase{"[::1]:8080", bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1F, 0x90}), ""},
        ForwardCase{"[::ffff:1.2.3.4]:80", bytes({5, 1, 0, 1, 1, 2, 3, 4, 0, 0x50}), ""},
        ForwardCase{"abcdefghijk:443", bytes({5, 1, 0, 3, 11}) + "abcdefghijk" + bytes({1, 0xBB}), ""},
        ForwardCase{"www.google.com:443", bytes({5, 1, 0, 3, 14}) + "www.google.com" + bytes({1, 0xBB}), ""},
        ForwardCase{"host:+80", bytes({5, 1, 0, 3, 4}) + "host" + bytes({0, 0x50}), ""},
        ForwardCase{"host:0", "", "PROXY: port number out of range: 0"},
        ForwardCase{"host:65536", "", "PROXY: port number out of range: 65536"},
        ForwardCase{"host:-1", "", "PROXY: port number out of range: -1"},
        ForwardCase{"host:http", "", "PROXY: failed to parse port number: http"},
        ForwardCase{"host:", "", "PROXY: failed to parse port number: "},
        ForwardCase{"host", "", "address host: missing port in address"},
        ForwardCase{"::1:80", "", "address ::1:80: too many colons in address"},
        ForwardCase{"[::1:80", "", "address [::1:80: missing ']' in address"},
        ForwardCase{std::string(256, 'a') + ":80", "", "proxy: hostname too long: " + std::string(256, 'a')}));

// The longest name allowed gives 5 leading bytes, 255 name bytes and 2 port bytes, so 5 + 255 + 2
// = 262, and index 4 holds the length 255.
TEST(ForwardPacketSize, A255ByteNameFillsTheWhole262ByteRequest) {
    auto result = MakePaketActiveForward(std::string(255, 'n') + ":443");
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value().size(), 262u);
    EXPECT_EQ(static_cast<unsigned char>(result.value()[4]), 255);
}

// --- The upstream's reply -------------------------------------------------------

TEST(ReplySize, HeaderDecidesHowMuchToRead) {
    // The size is known once the address type arrives: 4 until then, 4 + 4 + 2 = 10 for IPv4
    // whatever the reply code, and 4 + 16 + 2 = 22 for IPv6.
    EXPECT_EQ(replySize(""), 4u);
    EXPECT_EQ(replySize(bytes({5, 0, 0})), 4u);
    EXPECT_EQ(replySize(bytes({5, 0, 0, 1})), 10u);
    EXPECT_EQ(replySize(bytes({5, 9, 0, 1})), 10u);
    EXPECT_EQ(replySize(bytes({5, 0, 0, 4})), 22u);
    // Not read: another version, a domain reply, an unknown type.
    EXPECT_EQ(replySize(bytes({4, 0, 0, 1})), 0u);
    EXPECT_EQ(replySize(bytes({5, 0, 0, 3})), 0u);
    EXPECT_EQ(replySize(bytes({5, 0, 0, 7})), 0u);
}

// --- A local client's request -----------------------------------------------

TEST(ReadCommand, KeepsTheRequestBytesAsReceived) {
    const std::string ipv4 = bytes({5, 1, 0, 1, 10, 0, 0, 1, 0, 80});
    // The trailing text is left unread: consumed stops at the 10 request bytes, and Packet keeps
    // exactly those.
    auto parsed = readCommand(ipv4 + "trailing");
    ASSERT_EQ(parsed.status, ParseStatus::Done);
    EXPECT_EQ(parsed.consumed, 10u);
    EXPECT_EQ(parsed.value.Packet, ipv4);
    EXPECT_EQ(parsed.value.Command, 1);
    EXPECT_EQ(Address(parsed.value.Address), "10.0.0.1:80");

    const std::string name = bytes({5, 1, 0, 3, 8}) + "intranet" + bytes({0, 80});
    parsed = readCommand(name);
    ASSERT_EQ(parsed.status, ParseStatus::Done);
    // 4 header bytes, 1 length byte, 8 name bytes and 2 port bytes give 7 + 8 = 15.
    EXPECT_EQ(parsed.value.Packet.size(), 7u + 8u);
    EXPECT_EQ(Address(parsed.value.Address), "intranet:80");

    std::string ipv6 = bytes({5, 3, 0, 4});
    // Fifteen zero bytes then 1 form the IPv6 loopback, and 0, 53 is port 53, so 4 + 16 + 2 = 22
    // bytes; command 3 is kept as received.
    ipv6 += std::string(15, '\0') + bytes({1, 0, 53});
    parsed = readCommand(ipv6);
    ASSERT_EQ(parsed.status, ParseStatus::Done);
    EXPECT_EQ(parsed.value.Packet.size(), 22u);
    EXPECT_EQ(parsed.value.Command, 3);
    EXPECT_EQ(Address(parsed.value.Address), "[::1]:53");
}

TEST(ReadCommand, AskForMoreUntilTheRequestIsWholeAtEveryCut) {
    const std::string request = bytes({5, 1, 0, 3, 4}) + "host" + bytes({1, 0xBB});
    // Every shorter prefix must ask for more rather than fail. That includes the empty one and the
    // one lacking only the last port byte.
    for (size_t cut = 0; cut < request.size(); ++cut) {
        EXPECT_EQ(readCommand(request.substr(0, cut)).status, ParseStatus::NeedMore) << cut;
    }
    EXPECT_EQ(readCommand(request).status, ParseStatus::Done);
}

TEST(ReadCommand, AnUnknownAddressTypeIsInvalid) {
    auto parsed = readCommand(bytes({5, 1, 0, 5, 1, 2}));
    EXPECT_EQ(parsed.status, ParseStatus::Invalid);
    EXPECT_EQ(parsed.error, "UNKNOWN address type");
}

// A malformed request is judged as soon as the byte that shows it has come,
// with the reply code that refuses it.
TEST(ReadCommand, MalformedRequestsAreRefusedWithTheirReplyCode) {
    // Each case pairs the bytes with the reply code for the client and the reason; readCommand
    // must report the same reason as requestFault.
    const struct {
        const char* name;
        std::string bytes;
        uint8_t rep;
        std::string why;
    } cases[] = {
        {"version 4", bytes({4}), 0x01, "UNSUPPORTED SOCKS version: 4"},
        {"a login where none was asked for", bytes({1, 5}) + "alice" + bytes({6}) + "Secret", 0x01,
         "UNSUPPORTED SOCKS version: 1"},
        {"BIND", bytes({5, 2}), 0x07, "PROXY connect not support command"},
        {"command 0", bytes({5, 0, 0, 1}), 0x07, "PROXY connect not support command"},
        {"RSV set", bytes({5, 1, 1}), 0x01, "RESERVED byte not zero: 1"},
        {"RSV 0xFF on UDP ASSOCIATE", bytes({5, 3, 0xFF, 1, 0, 0, 0, 0, 0, 0}), 0x01, "RESERVED byte not zero: 255"},
        {"address type 5", bytes({5, 1, 0, 5}), 0x08, "UNKNOWN address type"},
        {"address type 0 on UDP ASSOCIATE", bytes({5, 3, 0, 0, 1, 2}), 0x08, "UNKNOWN address type"},
        {"an empty domain name", bytes({5, 1, 0, 3, 0, 0, 80}), 0x01, "EMPTY domain name"},
    };
    for (const auto& c : cases) {
        const auto fault = requestFault(c.bytes);
        ASSERT_TRUE(fault.has_value()) << c.name;
        EXPECT_EQ(fault->rep, c.rep) << c.name;
        EXPECT_EQ(fault->why, c.why) << c.name;
        const auto parsed = readCommand(c.bytes);
        EXPECT_EQ(parsed.status, ParseStatus::Invalid) << c.name;
        EXPECT_EQ(parsed.error, c.why) << c.name;
    }
    // Prefixes that show no fault yet, such as the version byte alone or a name request before its
    // length, give no fault, so shortness alone is never refused.
    for (const std::string& fine : {bytes({5, 1, 0, 1, 10, 0, 0, 1, 0, 80}), bytes({5, 3, 0, 3, 1, 'a', 0, 53}),
                                    bytes({5}), bytes({5, 1, 0, 3})}) {
        EXPECT_FALSE(requestFault(fine).has_value()) << hex(fine);
    }
    // The refusal is 5, the code, a zero byte, then an all-zero IPv4 address and port 0.
    EXPECT_EQ(hex(failureReply(0x07)), hex(bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0})));
}

TEST(ReadCommand, A255ByteNameGivesA262BytePacket) {
    const std::string request = bytes({5, 1, 0, 3, 255}) + std::string(255, 'x') + bytes({0, 80});
    auto parsed = readCommand(request);
    ASSERT_EQ(parsed.status, ParseStatus::Done);
    EXPECT_EQ(parsed.value.Packet.size(), 262u);
    EXPECT_EQ(parsed.value.Packet, request);
}

// --- The address record ---------------------------------------------------------

struct WriteAddrCase {
    std::string label;
    std::optional<address> addr;
    std::string written;
    std::optional<std::string> error;
};

class WriteAddr : public ::testing::TestWithParam<WriteAddrCase> {};

TEST_P(WriteAddr, WritesTheFormTheRecordHolds) {
    const auto& c = GetParam();
    std::string out;
    // A case without an address passes a null pointer, which must come out as an all-zero IPv4
    // record.
    auto error = writeAddr(out, c.addr ? &*c.addr : nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(hex(out), hex(c.written));
}

const std::string v4Mapped = bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1});
const std::string loopback6 = std::string(15, '\0') + bytes({1});

// An IP of other than 4 or 16 bytes (here 3) and an empty address are written as a zero IPv4
// address but keep their port. An IPv4-mapped address is written as type 1. A 256-byte name writes
// nothing and reports string too long.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteAddr,
    ::testing::Values(
        WriteAddrCase{"none", std::nullopt, bytes({1, 0, 0, 0, 0, 0, 0}), std::nullopt},
        WriteAddrCase{"ipv4", address{"", bytes({192, 0, 2, 1}), 53}, bytes({1, 192, 0, 2, 1, 0, 53}), std::nullopt},
        WriteAddrCase{"mapped", address{"", v4Mapped, 80}, bytes({1, 10, 0, 0, 1, 0, 80}), std::nullopt},
        WriteAddrCase{"ipv6", address{"", loopback6, 53}, bytes({4}) + loopback6 + bytes({0, 53}), std::nullopt},
        WriteAddrCase{"odd ip", address{"", bytes({1, 2, 3}), 9}, bytes({1, 0, 0, 0, 0, 0, 9}), std::nullopt},
        WriteAddrCase{"name", address{"intranet", "", 80}, bytes({3, 8}) + "intranet" + bytes({0, 80}), std::nullopt},
        WriteAddrCase{"long name", address{std::string(256, 'a'), "", 80}, "", "string too long"},
        WriteAddrCase{"empty", address{}, bytes({1, 0, 0, 0, 0, 0, 0}), std::nullopt}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so spaces become
        // underscores.
        std::string name = info.param.label;
        for (auto& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST(AddressText, HostAndPortWithBracketsAroundIPv6) {
    EXPECT_EQ(Address(address{"", loopback6, 53}), "[::1]:53");
    EXPECT_EQ(Address(address{"intranet", "", 80}), "intranet:80");
    EXPECT_EQ(Address(address{}), ":0");
    // An IPv4-mapped address prints in dotted form without brackets; an empty one prints as ":0".
    EXPECT_EQ(Address(address{"", v4Mapped, 80}), "10.0.0.1:80");
}

TEST(ReadAddr, ParsesEachTypeAndRefusesOthers) {
    auto parsed = readAddr(bytes({1, 127, 0, 0, 1, 0x1F, 0x90}));
    ASSERT_EQ(parsed.status, ParseStatus::Done);
    EXPECT_EQ(parsed.value, (address{"", bytes({127, 0, 0, 1}), 8080}));
    // readAddr uses its own error texts, distinct from readCommand's.
    EXPECT_EQ(readAddr(bytes({6})).error, "unrecognized address type");
    // A name of length 5 with one byte present needs more; a zero length is refused even with the
    // port present.
    EXPECT_EQ(readAddr(bytes({3, 5, 'a'})).status, ParseStatus::NeedMore);
    EXPECT_EQ(readAddr(bytes({3, 0, 0, 53})).error, "empty domain name");
}

TEST(SendReply, VersionCodeReservedThenTheAddress) {
    address bound{"", bytes({127, 0, 0, 1}), 40000};
    auto reply = sendReply(0, &bound);
    ASSERT_TRUE(reply);
    // Port 40000 is 0x9C40, high byte first.
    EXPECT_EQ(hex(reply.value()), hex(bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x9C, 0x40})));
    address tooLong{std::string(300, 'a'), "", 1};
    EXPECT_FALSE(sendReply(0, &tooLong));
}

// --- Negotiation and login, engine side -------------------------------------------

TEST(ReadMethods, CountThenList) {
    EXPECT_EQ(readMethods("").status, ParseStatus::NeedMore);
    EXPECT_EQ(readMethods(bytes({2, 0})).status, ParseStatus::NeedMore);
    // The first byte counts the methods. With a count of 2 the list 0, 2 comes back, consumed is
    // 3, and the extra 9 is left unread.
    auto parsed = readMethods(bytes({2, 0, 2, 9}));
    ASSERT_EQ(parsed.status, ParseStatus::Done);
    EXPECT_EQ(parsed.value, bytes({0, 2}));
    EXPECT_EQ(parsed.consumed, 3u);
    EXPECT_EQ(readMethods(bytes({0})).value, "");
}

struct MethodCase {
    std::string methods;
    bool needAuth;
    int chosen;
};

class MethodChoice : public ::testing::TestWithParam<MethodCase> {};

TEST_P(MethodChoice, WalksTheClientsListInOrder) {
    EXPECT_EQ(chooseMethod(GetParam().methods, GetParam().needAuth), GetParam().chosen);
}

// Without a required login, the first listed method decides: 2 gives 2, and any other value gives
// 0. With a login required, only a 2 anywhere in the list is accepted, else 0xFF. An empty list
// gives 0xFF either way.
INSTANTIATE_TEST_SUITE_P(Cases, MethodChoice,
                         ::testing::Values(MethodCase{bytes({0}), false, 0x00}, MethodCase{bytes({1}), false, 0x00},
                                           MethodCase{bytes({0x80}), false, 0x00}, MethodCase{bytes({2}), false, 0x02},
                                           MethodCase{bytes({0, 2}), false, 0x00},
                                           MethodCase{bytes({2, 0}), false, 0x02}, MethodCase{bytes({0}), true, 0xFF},
                                           MethodCase{bytes({0, 2}), true, 0x02}, MethodCase{"", false, 0xFF},
                                           MethodCase{"", true, 0xFF}));

TEST(ReadLogin, UserThenPassword) {
    // Version 1, the user's length and bytes, then the password's length and bytes.
    const std::string login = bytes({1, 4}) + "user" + bytes({6}) + "secret";
    auto parsed = readLogin(login);
    ASSERT_EQ(parsed.status, ParseStatus::Done);
    EXPECT_EQ(parsed.value.user, "user");
    EXPECT_EQ(parsed.value.password, "secret");
    EXPECT_EQ(parsed.consumed, login.size());
    for (size_t cut = 0; cut < login.size(); ++cut) {
        EXPECT_EQ(readLogin(login.substr(0, cut)).status, ParseStatus::NeedMore) << cut;
    }
    auto wrongVersion = readLogin(bytes({5, 1}));
    EXPECT_EQ(wrongVersion.status, ParseStatus::Invalid);
    EXPECT_EQ(wrongVersion.error, "UNSUPPORTED auth version: 5");
}

// --- The direct path's handshake, core side ------------------------------------------

TEST(DirectHandshake, GreetingReplyChecks) {
    // Only the 2-byte size and the 0xFF method are checked, so a reply with version 9 passes.
    EXPECT_EQ(checkGreetingReply(bytes({5, 2})), std::nullopt);
    EXPECT_EQ(checkGreetingReply(bytes({9, 0})), std::nullopt);
    EXPECT_EQ(checkGreetingReply(bytes({5, 0xFF})), "failed: no acceptable authentication method");
    EXPECT_EQ(checkGreetingReply(bytes({5, 2, 0})), "failed: unexpected response packet size: 3");
    EXPECT_EQ(checkGreetingReply(bytes({5})), "failed: unexpected response packet size: 1");
}

TEST(DirectHandshake, LoginMessageAndItsLimit) {
    auto login = buildLogin("user", "pw");
    ASSERT_TRUE(login);
    EXPECT_EQ(hex(login.value()), hex(bytes({1, 4, 'u', 's', 'e', 'r', 2, 'p', 'w'})));
    // One leading byte and two length bytes plus user and password: 3 + 255 + 4 = 262 passes,
    // while 263 fails. A 256-byte user cannot fit its length byte.
    EXPECT_TRUE(buildLogin(std::string(255, 'u'), std::string(4, 'p')));
    EXPECT_FALSE(buildLogin(std::string(255, 'u'), std::string(5, 'p')));
    EXPECT_FALSE(buildLogin(std::string(256, 'u'), ""));
}

TEST(DirectHandshake, LoginReplyVerdicts) {
    EXPECT_TRUE(checkLoginReply(bytes({1, 0})).accepted());
    // A nonzero status is reported as the rejection status itself; a 3-byte reply gives a size
    // error instead.
    EXPECT_EQ(checkLoginReply(bytes({1, 1})).rejectedStatus, 1);
    EXPECT_EQ(checkLoginReply(bytes({1, 0x1F})).rejectedStatus, 0x1F);
    EXPECT_EQ(checkLoginReply(bytes({1, 0, 0})).sizeError, "proxy: unexpected response packet size: 3");
}

TEST(CredentialDatagram, VersionAndTwoLengthPrefixedTexts) {
    auto datagram = credentialDatagram("alice", "pw");
    ASSERT_TRUE(datagram);
    EXPECT_EQ(hex(datagram.value()), hex(bytes({5, 5, 'a', 'l', 'i', 'c', 'e', 2, 'p', 'w'})));
    // The name and password are 5 + 2 bytes, plus 3 leading and length bytes.
    EXPECT_EQ(datagram.value().size(), 5u + 2u + 3u);
    EXPECT_FALSE(credentialDatagram(std::string(256, 'u'), "p"));
}

}  // namespace
}  // namespace zantaro::core::proxy
