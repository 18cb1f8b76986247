// Wire strings and the frame header codec.
#include "client/protocol/ByteReader.h"
#include "client/protocol/CmdFrameHeader.h"
#include "client/protocol/WireString.h"
#include "tests/client/protocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

using namespace prototest;

// Pins the bytes the client puts on the wire by comparing encoder output with hex literals and
// then decoding the same buffer again. A wire string is a little-endian 16-bit byte count followed
// by that many bytes of UTF-8, and a frame header takes 24 bytes. The readers are also fed short
// input, where they must report failure and leave zeros or an empty string.
TEST(WireStringTest, WritesCountAndUtf8)
{
    struct Case
    {
        std::wstring text;
        const char* bytes;
    } const cases[] = {
        {L"", "0000"},
        {L"\u00e9a", "0300 c3a961"},
        {L"\U0001F600", "0400 f09f9880"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(WriteWireString(out, c.text), Hex(c.bytes).size());
        EXPECT_EQ(ToHex(out), ToHex(Hex(c.bytes)));
        EXPECT_EQ(WireStringSize(c.text), out.size());
        std::wstring back;
        EXPECT_EQ(ReadWireString(out.data(), out.size(), back), out.size());
        EXPECT_EQ(back, c.text);
    }
}

TEST(WireStringTest, TextOver65535BytesIsCutAtACharacterBoundary)
{
    struct Case
    {
        size_t as;
        size_t kept; // bytes written after the count
    } const cases[] = {
        {65533, 65535}, // a + é + é: the first é ends exactly at the limit
        {65534, 65534}, // the first é would end one byte past it: cut before it
    };
    for (const Case& c : cases) {
        std::wstring text = std::wstring(c.as, L'a') + L"\u00e9\u00e9";
        std::vector<uint8_t> out;
        EXPECT_EQ(WriteWireString(out, text), 2 + c.kept);
        EXPECT_EQ(GetU16(out.data()), c.kept);
        std::wstring back;
        ASSERT_NE(ReadWireString(out.data(), out.size(), back), 0u);
        // With 65533 a's, (65535 - 65533) / 2 adds one é; with 65534 it adds none.
        EXPECT_EQ(back, text.substr(0, c.as + (c.kept - c.as) / 2)); // whole characters only
    }
}

TEST(WireStringTest, CountRunningPastTheBytesReadsNothing)
{
    // In turn: no count, half a count, a count of 5 with two bytes, a count of 65535 with one.
    const std::vector<uint8_t> cases[] = {Hex(""), Hex("05"), Hex("0500 6162"), Hex("ffff 00")};
    for (const auto& bytes : cases) {
        std::wstring out = L"old";
        // 0 can only mean failure, because even an empty string consumes its two count bytes.
        EXPECT_EQ(ReadWireString(bytes.data(), bytes.size(), out), 0u) << ToHex(bytes);
        EXPECT_TRUE(out.empty());
    }
}

TEST(FrameHeaderTest, EncodesEveryFieldLittleEndian)
{
    CmdFrameHeader h;
    h.m_type = 808;
    h.m_length = 0x0560;
    h.m_result = 1;
    h.m_messageId = 0x0102;
    h.m_fragmentNo = 2;
    h.m_fragmentCount = 3;
    h.m_senderId = 0x0A0B0C0D;
    h.m_senderNode = 0x0506;
    h.m_destination = 0x11223344;
    uint8_t out[24];
    h.Encode(out);
    // Type 808 is 0x0328, hence 2803. This test sets no field for the ffff after it or the closing
    // 0000.
    EXPECT_EQ(ToHex(std::vector<uint8_t>(out, out + 24)), ToHex(Hex("2803 ffff 6005 0100 0201 02 03 0d0c0b0a 0605 44332211 0000")));
    CmdFrameHeader back;
    ASSERT_TRUE(CmdFrameHeader::Decode(out, 24, back));
    EXPECT_EQ(back.m_destination, h.m_destination);
    EXPECT_EQ(back.m_senderId, h.m_senderId);
    EXPECT_FALSE(CmdFrameHeader::Decode(out, 23, back));
}

TEST(FrameHeaderTest, FragmentCounts)
{
    // One fragment carries up to 1376 bytes, and 255 x 1376 = 350880. One byte more gives 0,
    // meaning it cannot be sent, while an empty body still takes one fragment.
    struct Case
    {
        size_t length;
        size_t count;
    } const cases[] = {{0, 1}, {1, 1}, {1376, 1}, {1377, 2}, {350880, 255}, {350881, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FragmentCountFor(c.length), c.count) << c.length;
}

TEST(ByteReaderTest, ReadPastTheEndFailsForGoodAndYieldsZeros)
{
    std::vector<uint8_t> b = Hex("01 0203 04050607");
    ByteReader r(b.data(), b.size());
    EXPECT_EQ(r.U8(), 1);
    EXPECT_EQ(r.U16(), 0x0302);
    // Eight bytes are asked for and four remain, so the reader fails.
    EXPECT_EQ(r.U64(), 0u);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.U8(), 0); // even though a byte remains
}
