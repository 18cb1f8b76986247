// The header texts go into a header's padding without moving anything after
// it; a header that is no header, overruns itself or has too little room is
// left exactly as it was.
#include "media/video/AsfHeaderTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kPaddingGuid[16] = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                  0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};
const uint8_t kOtherGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t Get(const std::vector<uint8_t>& b, size_t at, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
    return v;
}

// A header object with one 104-byte object and `padding` bytes of padding
// (left out of the count, as asfmux writes it), then 50 bytes of data object.
std::vector<uint8_t> Header(size_t padding)
{
    size_t size = 30 + 104 + padding;
    std::vector<uint8_t> b(size + 50, 0x5A);
    memcpy(b.data(), kHeaderGuid, 16);
    Put(b, 16, size, 8);
    Put(b, 24, 1, 4);
    b[28] = 1;
    b[29] = 2;
    memcpy(b.data() + 30, kOtherGuid, 16);
    Put(b, 46, 104, 8);
    memcpy(b.data() + 134, kPaddingGuid, 16);
    Put(b, 150, padding, 8);
    memset(b.data() + 158, 0, padding - 24);
    return b;
}

bool Contains(const std::vector<uint8_t>& b, const std::string& ascii)
{
    std::vector<uint8_t> wide;
    for (char c : ascii) {
        wide.push_back(static_cast<uint8_t>(c));
        wide.push_back(0);
    }
    return std::search(b.begin(), b.end(), wide.begin(), wide.end()) != b.end();
}

const AsfHeaderTexts kTexts{"Author by Marlox Kiravo R", "Produced by Kiravo Product RecorderV1.0",
                            "produced time--2014:06:05 09:07:03"};

TEST(AsfHeaderTextsTest, TextsFillThePaddingAndTheHeaderKeepsItsSize)
{
    std::vector<uint8_t> b = Header(1024);
    const std::vector<uint8_t> before = b;
    ASSERT_TRUE(WriteAsfHeaderTexts(b.data(), b.size(), kTexts));
    EXPECT_EQ(Get(b, 16, 8), Get(before, 16, 8));
    // The first object and the data object after the header stay in place.
    EXPECT_TRUE(std::equal(b.begin() + 30, b.begin() + 134, before.begin() + 30));
    EXPECT_TRUE(std::equal(b.end() - 50, b.end(), before.end() - 50));
    // The children fill the header exactly and the count names them all.
    size_t at = 30;
    uint64_t children = 0;
    while (at < Get(b, 16, 8)) {
        uint64_t size = Get(b, at + 16, 8);
        ASSERT_GE(size, 24u);
        at += size;
        ++children;
    }
    EXPECT_EQ(at, Get(b, 16, 8));
    EXPECT_EQ(Get(b, 24, 4), children);
    EXPECT_EQ(children, 4u); // the first object, both descriptions, what is left of the padding
    for (const std::string& text : {kTexts.author, kTexts.producer, kTexts.description, std::string("WM/Producer")})
        EXPECT_TRUE(Contains(b, text)) << text;
}

TEST(AsfHeaderTextsTest, ABadOrCrampedHeaderIsLeftAsItWas)
{
    const struct
    {
        const char* name;
        void (*spoil)(std::vector<uint8_t>& b);
    } cases[] = {
        {"no header object", [](std::vector<uint8_t>& b) { b[0] ^= 0xFF; }},
        {"header larger than the bytes", [](std::vector<uint8_t>& b) { Put(b, 16, b.size() + 1, 8); }},
        {"header smaller than its own fields", [](std::vector<uint8_t>& b) { Put(b, 16, 29, 8); }},
        {"child overruns the header", [](std::vector<uint8_t>& b) { Put(b, 46, 5000, 8); }},
        {"child smaller than a child's fields", [](std::vector<uint8_t>& b) { Put(b, 46, 23, 8); }},
        {"child of size 0", [](std::vector<uint8_t>& b) { Put(b, 46, 0, 8); }},
        {"cut inside a child", [](std::vector<uint8_t>& b) { b.resize(40); Put(b, 16, 40, 8); }},
        {"cut inside the header object", [](std::vector<uint8_t>& b) { b.resize(20); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = Header(1024);
        c.spoil(b);
        const std::vector<uint8_t> before = b;
        EXPECT_FALSE(WriteAsfHeaderTexts(b.data(), b.size(), kTexts));
        EXPECT_EQ(b, before);
    }
    // No room, too little room, and room for the texts (298 bytes) with 10
    // bytes left: too few for a padding object of their own.
    for (size_t padding : {size_t(24), size_t(200), size_t(308)}) {
        SCOPED_TRACE(padding);
        std::vector<uint8_t> b = Header(padding);
        const std::vector<uint8_t> before = b;
        EXPECT_FALSE(WriteAsfHeaderTexts(b.data(), b.size(), kTexts));
        EXPECT_EQ(b, before);
    }
    EXPECT_FALSE(WriteAsfHeaderTexts(nullptr, 100, kTexts));
}

} // namespace
