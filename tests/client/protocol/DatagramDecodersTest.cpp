// The gateway, server-list and probe-echo datagrams as the client reads them,
// from bytes written out by hand.
#include "client/core/TextHelpers.h"
#include "client/protocol/DatagramDecoders.h"
#include "tests/client/protocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

using namespace prototest;

namespace {

// Header of a datagram: type, marker, length, result, then 16 bytes of ids (fragment 1 of 1).
std::string Head(const char* typeLengthResult)
{
    // The argument supplies the first 8 bytes, so a header is 24 bytes and the payload starts at
    // offset 24. Nothing here computes the length field: each caller must write one that fits its
    // payload, or break it on purpose. Numbers are little-endian, so "2003" is 0x0320, or 800.
    return std::string(typeLengthResult) + " 0000 01 01 00000000 0000 00000000 0000";
}

} // namespace

// Size is judged before the result: a 9-byte payload gives 24 + 9 = 33 bytes, and the length field
// must say 9 as well. Only then do results 1 and 0xF830 mean run, while any other result needs a
// readable URL.
TEST(DatagramDecodersTest, GatewayReplyVerdicts)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        GatewayVerdict verdict;
        // Empty unless the verdict is kUpdate.
        const wchar_t* url;
    } const cases[] = {
        {"0xF830 runs", Head("2003 ffff 0900 30f8") + "000000000000000000", GatewayVerdict::kRun, L""},
        {"1 runs", Head("2003 ffff 0900 0100") + "000000000000000000", GatewayVerdict::kRun, L""},
        {"0xF831 with its URL", Head("2003 ffff 0900 31f8") + "0700 687474703a2f2f", GatewayVerdict::kUpdate,
         L"http://"},
        {"0xF831 whose URL runs past the end", Head("2003 ffff 0900 31f8") + "0800 687474703a2f2f",
         GatewayVerdict::kUnusable, L""},
        {"any other result asks for an update too", Head("2003 ffff 0900 0200") + "0700 687474703a2f2f",
         GatewayVerdict::kUpdate, L"http://"},
        {"result 2 whose URL runs past the end", Head("2003 ffff 0900 0200") + "ff00 687474703a2f2f",
         GatewayVerdict::kUnusable, L""},
        {"32 bytes are no reply", Head("2003 ffff 0800 30f8") + "0000000000000000", GatewayVerdict::kNotAReply, L""},
        {"length field one short", Head("2003 ffff 0800 30f8") + "000000000000000000", GatewayVerdict::kNotAReply,
         L""},
        {"the type field is not looked at", Head("0000 ffff 0900 30f8") + "000000000000000000", GatewayVerdict::kRun,
         L""},
        {"a header alone", Head("2003 ffff 0000 30f8"), GatewayVerdict::kNotAReply, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = Hex(c.bytes);
        const GatewayReply reply = DecodeGatewayReply(bytes.data(), bytes.size());
        EXPECT_EQ(reply.m_verdict, c.verdict);
        EXPECT_EQ(reply.m_url, c.url);
    }
    // A null pointer is acceptable with size 0, so the size has to be checked before any byte is
    // read.
    EXPECT_EQ(DecodeGatewayReply(nullptr, 0).m_verdict, GatewayVerdict::kNotAReply);
}

TEST(DatagramDecodersTest, ServerListReply)
{
    // Two nodes and four bytes that make no third one.
    const std::vector<uint8_t> bytes =
        Hex(Head("2103 ffff 2600 0100") + "0100 01 7f000001 581b 0000 0000 0000 0000" +
            "0500 02 0a000002 5a1b 0200 0300 0100 0000" + "aabbccdd");
    uint16_t result = 0;
    std::vector<ServerNodeRecord> nodes;
    ASSERT_TRUE(DecodeServerListReply(bytes.data(), bytes.size(), result, nodes));
    EXPECT_EQ(result, 1);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].m_kind, 1);
    EXPECT_EQ(nodes[0].m_ip, htonl(INADDR_LOOPBACK)); // network order as it travels
    // Unlike the address, the port is expected in host order: 581b is 0x1b58, or 7000.
    EXPECT_EQ(nodes[0].m_port, 7000);
    EXPECT_EQ(nodes[1].m_id, 5);
    EXPECT_EQ(nodes[1].m_kind, 2);
    EXPECT_EQ(nodes[1].m_ip, inet_addr("10.0.0.2"));
    EXPECT_EQ(nodes[1].m_port, 7002);
    EXPECT_EQ(nodes[1].m_group, 2);
    EXPECT_EQ(nodes[1].m_rank, 3);
    EXPECT_EQ(nodes[1].m_netClass, 1);

    // In turn: a length field of 5 over a single payload byte, the gateway's type 800 instead of
    // 801, and a datagram too short for a header.
    for (const std::string& bad : {Head("2103 ffff 0500 0100") + "00", Head("2003 ffff 0000 0100"), std::string("2103")}) {
        const std::vector<uint8_t> b = Hex(bad);
        EXPECT_FALSE(DecodeServerListReply(b.data(), b.size(), result, nodes)) << bad;
        // On the first bad input the vector still holds the two nodes decoded above, so a failed
        // decode must clear it.
        EXPECT_TRUE(nodes.empty());
    }
}

TEST(DatagramDecodersTest, ProbeEcho)
{
    // These are the first 38 bytes: sequence at 8, index at 10, count at 11, send time at 24
    // (0x3039 is 12345), counters at 28 and 32, echo value at 36.
    const std::string fixed = "2203 0000 6005 0000 0900 03 08 64000000 6400 00000000 0000 39300000"
                              "c8000000 96000000 0700";
    std::vector<uint8_t> bytes = Hex(fixed);
    // Zero padding brings the datagram to the size its length field states: 0x0560 is 1376, plus
    // 24.
    bytes.resize(1400);
    ProbeEcho echo;
    ASSERT_TRUE(DecodeProbeEcho(bytes.data(), bytes.size(), echo));
    EXPECT_EQ(echo.m_sequence, 9);
    EXPECT_EQ(echo.m_index, 3);
    EXPECT_EQ(echo.m_count, 8);
    EXPECT_EQ(echo.m_sendTime, 12345u);
    EXPECT_EQ(echo.m_counterA, 200u);
    EXPECT_EQ(echo.m_counterB, 150u);
    EXPECT_EQ(echo.m_echoValue, 7);
    // The length field still says 1376 here, so a shortened echo is accepted as long as the echo
    // value at 36 to 37 is present.
    EXPECT_TRUE(DecodeProbeEcho(bytes.data(), 38, echo));
    EXPECT_FALSE(DecodeProbeEcho(bytes.data(), 37, echo)); // the echo value cut off
    bytes[0] = 0x21;
    EXPECT_FALSE(DecodeProbeEcho(bytes.data(), bytes.size(), echo)); // type 801
}
