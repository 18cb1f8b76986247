// Codecs of the transfer records, the frame read cursor and the name helpers.
#include "client/filetrans/FileTransFrames.h"
#include "client/filetrans/FileTransPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The sizes are written out as numbers because both ends of a connection rely on them; a field
// added to a record has to show up here.
TEST(FileTransFrames, SizesOfTheWireRecords)
{
    EXPECT_EQ(FileTransHeader::kSize, 19u);
    EXPECT_EQ(FileTransRange::kSize, 16u);
    EXPECT_EQ(FileTransDescriptor::kSize, 131u);
    EXPECT_EQ(FileTransStatus::kSize, 24u);
    EXPECT_EQ(kOfferFrameSize, 166u);
    EXPECT_EQ(kUploadBlock, 1349u);
    // A full data frame is 19 + 16 + 1349 = 1384 bytes long.
    EXPECT_EQ(FileTransHeader::kSize + FileTransRange::kSize + kUploadBlock, 1384u);
}

// The header bytes all differ apart from the type, which equals one byte of the file id, so a
// swapped field or a wrong byte order cannot go unnoticed.
TEST(FileTransFrames, HeaderAndStatusBytesAreLittleEndianAtTheirOffsets)
{
    FileTransHeader h{0x0102030405060708LL, FILE_FRAME_DATA, 0x1234, 0xA1A2A3A4u, 0xB1B2B3B4u};
    uint8_t raw[19];
    EncodeHeader(h, raw);
    const uint8_t expected[19] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x03, 0x34, 0x12,
                                  0xA4, 0xA3, 0xA2, 0xA1, 0xB4, 0xB3, 0xB2, 0xB1};
    EXPECT_EQ(0, memcmp(raw, expected, sizeof(raw)));
    FileTransHeader back = DecodeHeader(raw);
    EXPECT_EQ(back.m_fileId, h.m_fileId);
    EXPECT_EQ(back.m_type, h.m_type);
    EXPECT_EQ(back.m_payloadLen, h.m_payloadLen);
    EXPECT_EQ(back.m_roomId, h.m_roomId);
    EXPECT_EQ(back.m_userId, h.m_userId);

    // Negative values must keep their sign in narrow fields: -500 in 16 bits is 65536 - 500 =
    // 0xFE0C, stored as 0C FE. The speed 0xBEEF is above 0x7FFF and would come back negative if it
    // were read as signed.
    FileTransStatus s{-2, FT_STATE_RECV_FAILED, 100, -500, 0xBEEF, 7, 0x01020304u};
    uint8_t st[24];
    EncodeStatus(s, st);
    const uint8_t expectedStatus[24] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 100, 0,
                                        0x0C, 0xFE, 0xEF, 0xBE, 7, 0, 0, 0, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(0, memcmp(st, expectedStatus, sizeof(st)));
    FileTransStatus sb = DecodeStatus(st);
    EXPECT_EQ(sb.m_fileId, -2);
    EXPECT_EQ(sb.m_error, -500);
    EXPECT_EQ(sb.m_speed, 0xBEEF);
    EXPECT_EQ(sb.m_taskId2, 0x01020304u);
}

TEST(FileTransFrames, DescriptorRoundTripKeepsTerminators)
{
    FileTransDescriptor d;
    d.m_fileId = 42;
    // Fills all 64 bytes, and the checksum below all 33. The encoder has to put a zero in the last
    // byte of each field, so 63 and 32 characters come back.
    memset(d.m_name, 'n', sizeof(d.m_name)); // no terminator in memory
    d.m_size = 3000;
    d.m_transKind = 3;
    d.m_subKind = 6;
    memset(d.m_md5, 'a', sizeof(d.m_md5));
    d.m_userId = 11;
    d.m_roomId = 22;
    d.m_taskId = 33;
    d.m_taskId2 = 44;
    uint8_t raw[131];
    EncodeDescriptor(d, raw);
    EXPECT_EQ(raw[8 + 63], 0);
    EXPECT_EQ(raw[82 + 32], 0);
    EXPECT_EQ(raw[80], 3);
    EXPECT_EQ(raw[81], 6);
    // The low byte of the last field, which takes up bytes 127 to 130 of the record.
    EXPECT_EQ(raw[127], 44);
    FileTransDescriptor back = DecodeDescriptor(raw);
    EXPECT_EQ(strlen(back.m_name), 63u);
    EXPECT_EQ(strlen(back.m_md5), 32u);
    EXPECT_EQ(back.m_size, 3000);
    EXPECT_EQ(back.m_userId, 11u);
    EXPECT_EQ(back.m_roomId, 22u);
    EXPECT_EQ(back.m_taskId, 33u);
}

TEST(FileTransFrames, ReaderRefusesTakesPastTheEndAndKeepsItsPlace)
{
    std::vector<uint8_t> buf(20, 1);
    FileFrameReader reader(buf.data(), buf.size());
    EXPECT_EQ(reader.Take(21), nullptr);
    EXPECT_EQ(reader.Remaining(), 20u);
    EXPECT_NE(reader.Take(19), nullptr);
    // One byte is left after the 19 and a range needs 16. The refused take must not use up that
    // byte, as the next lines check.
    EXPECT_FALSE(reader.TakeRange().has_value());
    EXPECT_EQ(reader.Remaining(), 1u);
    EXPECT_NE(reader.Take(1), nullptr);
    EXPECT_EQ(reader.Take(1), nullptr);
}

// Data frames: only a range whose bytes are all in the frame is cut out.
TEST(FileTransFrames, DataBlockTable)
{
    // length is what the range claims and bytesInFrame is what really follows it. The huge length
    // is there because adding it to another number could overflow and slip past a careless
    // comparison.
    struct Case
    {
        const char* what;
        int64_t offset;
        int64_t length;
        size_t bytesInFrame;
        bool accepted;
    } cases[] = {
        {"exact", 0, 10, 10, true},
        {"empty block", 5, 0, 0, true},
        {"claims more than it holds", 0, 11, 10, false},
        {"negative length", 0, -1, 10, false},
        {"huge length", 0, INT64_MAX, 10, false},
        {"negative offset", -16, 10, 10, false},
        {"range cut short", 0, 10, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame(FileTransRange::kSize + c.bytesInFrame, 0x5A);
        EncodeRange(FileTransRange{c.offset, c.length}, frame.data());
        // Converted to a string because comparing two char pointers would compare addresses. Ten
        // bytes are fewer than the 16 of a range, so even the range cannot be read.
        if (std::string(c.what) == "range cut short")
            frame.resize(10);
        FileFrameReader reader(frame.data(), frame.size());
        auto block = TakeDataBlock(reader);
        EXPECT_EQ(block.has_value(), c.accepted) << c.what;
        if (block) {
            EXPECT_EQ(block->m_range.m_length, c.length) << c.what;
        }
    }
}

TEST(FileTransPaths, NamesAndPaths)
{
    EXPECT_EQ(JoinPath(L"/a/b", L"42"), L"/a/b/42");
    // A slash is added only where the folder does not already end in one.
    EXPECT_EQ(JoinPath(L"/a/b/", L"42"), L"/a/b/42");
    EXPECT_EQ(FileIdText(-7), L"-7");

    // max counts bytes, not characters, and a character that does not fit whole is left out. In
    // the last row 1 + 3 = 4 bytes fit into 5, while the next character would need 7.
    struct Case
    {
        std::string in;
        size_t max;
        std::string out;
    } cuts[] = {
        {"abc", 63, "abc"},
        {"abcdef", 3, "abc"},
        {"ab\xC3\xA9", 3, "ab"},                     // é would be split
        {"a\xE4\xB8\xAD\xE6\x96\x87", 5, "a\xE4\xB8\xAD"}, // 中 fits, 文 does not
    };
    for (const Case& c : cuts)
        EXPECT_EQ(CutUtf8(c.in, c.max), c.out) << c.in;

    EXPECT_EQ(FileNameForDescriptor(L"/docs/slides.krl"), "slides.krl");
    std::wstring longName(100, L'x');
    // 100 letters and ".pptx" make 105 bytes. The cut is taken from the stem, which keeps 58
    // letters, so that 58 + 5 = 63 and the extension survives.
    std::string cut = FileNameForDescriptor(L"/docs/" + longName + L".pptx");
    EXPECT_EQ(cut.size(), 63u);
    EXPECT_EQ(cut.substr(cut.size() - 5), ".pptx");
    // 40 characters of three bytes each are 120 bytes, so this name has to be cut as well.
    std::string wide = FileNameForDescriptor(L"/docs/" + std::wstring(40, L'\u4E2D'));
    EXPECT_LE(wide.size(), 63u);
    EXPECT_EQ(wide.size() % 3, 0u); // whole three-byte characters only
}

} // namespace
