// The stream packet's header as it must be read: what passes and what is
// refused.
#include "sonvia/StreamPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Builds one valid audio datagram, checks its bytes and reads it back, then spoils a copy in one
// way per row and expects the reader to refuse it.
TEST(StreamPacketTest, HeaderIsReadWithinItsBounds)
{
    uint8_t good[20] = {};
    sonvia::WriteStreamHeader(good, {sonvia::StreamKind::kAudio, 0x01020304, 0x0A0B0C0D, 3});
    // Both ids go out low byte first, so 0x01020304 becomes 4, 3, 2, 1; the 3 at offset 3 is the
    // kind, the one at offset 12 the role.
    const uint8_t expected[16] = {'K', 'S', 1, 3, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(good, expected, 16), 0);

    sonvia::StreamHeader header;
    const uint8_t* body = nullptr;
    size_t bodySize = 0;
    ASSERT_TRUE(sonvia::ReadStreamPacket(good, sizeof(good), &header, &body, &bodySize));
    EXPECT_EQ(header.roomId, 0x01020304u);
    EXPECT_EQ(header.senderId, 0x0A0B0C0Du);
    EXPECT_EQ(header.avRole, 3);
    // The body points into the caller's buffer, so it lasts only as long as that does.
    EXPECT_EQ(body, good + 16);
    EXPECT_EQ(bodySize, 4u);

    struct Case
    {
        const char* what;
        size_t offset; // byte changed, or SIZE_MAX for none
        uint8_t value;
        size_t size;
    };
    const Case refused[] = {
        {"shorter than the header", SIZE_MAX, 0, 15},
        {"media without body", SIZE_MAX, 0, 16},
        {"another magic", 0, 'X', 20},
        {"another version", 2, 2, 20},
        {"unknown kind", 3, 9, 20},
        {"hello with a body", 3, 1, 20},
        {"sender 0", 8, 0, 20},
        {"longer than a datagram", SIZE_MAX, 0, sonvia::kMaxStreamDatagram + 1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // At least 20 bytes, so copying the whole good packet fits even in the 15 and 16 byte
        // rows.
        std::vector<uint8_t> bytes(std::max<size_t>(c.size, 20));
        std::memcpy(bytes.data(), good, sizeof(good));
        if (c.offset != SIZE_MAX)
            bytes[c.offset] = c.value;
        // Clearing byte 8 alone would leave sender 0x0A0B0C00, which is not zero.
        if (c.offset == 8)
            bytes[9] = bytes[10] = bytes[11] = 0;
        EXPECT_FALSE(sonvia::ReadStreamPacket(bytes.data(), c.size, &header, &body, &bodySize));
    }
}

} // namespace
