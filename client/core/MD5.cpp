// CMD5: the MD5 message digest (RFC 1321).
#include "client/core/MD5.h"

#include <cstring>
#include <fstream>

namespace {

// Computes the digest piece by piece: Update cuts the input into 64-byte blocks for Transform,
// keeps the unfinished tail in m_buffer and the running total in m_count, and HexDigest pads,
// finishes and prints the result. UpdateFromStream is a layer over Update that reads a stream to
// its end. The fill of m_buffer is not stored but derived from m_count, so the two must change
// together. A failed stream sets m_failed, which nothing here clears, so HexDigest stays empty
// from then on.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Four rounds of sixteen steps, each round cycling through its own four shifts; Transform indexes
// this table and kT by the same step number.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must lie in 1..31, because shifting a 32-bit value by 32 is undefined; the kShift entries run
// from 4 to 23.
constexpr uint32_t Rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

} // namespace

CMD5::CMD5()
    : m_state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}, m_count{0, 0}, m_buffer{}, m_digest{}
{
}

void CMD5::UpdateFromStream(std::istream& in)
{
    if (!in.good()) {
        m_failed = true;
        return;
    }
    char block[1024];
    // The last read usually comes up short and sets the fail state, yet gcount still holds its
    // bytes: 2500 bytes arrive as 1024, 1024 and 452.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        Update(reinterpret_cast<const uint8_t*>(block), static_cast<size_t>(in.gcount()));
        if (!in)
            break;
    }
    if (in.bad() || !in.eof())
        m_failed = true; // a read error part way: no digest of part of a file
    if (auto* file = dynamic_cast<std::ifstream*>(&in))
        file->close();
}

void CMD5::Update(const uint8_t* data, size_t length)
{
    // New input makes the stored digest stale. Finalize passes through here too, so HexDigest may
    // set the flag only after Finalize returns.
    m_finalized = false;
    // The count is in bits: after 70 bytes it is 560, 560 >> 3 is 70, and the mask leaves 6 bytes
    // waiting in m_buffer.
    size_t index = (m_count[0] >> 3) & 0x3F;
    // Both words are joined so that a carry out of the low one reaches the high one.
    uint64_t bits = (static_cast<uint64_t>(m_count[1]) << 32 | m_count[0]) + (static_cast<uint64_t>(length) << 3);
    m_count[0] = static_cast<uint32_t>(bits);
    m_count[1] = static_cast<uint32_t>(bits >> 32);
    size_t partLen = 64 - index;
    size_t i = 0;
    // With 60 bytes waiting and 100 given, partLen is 4: those complete the buffered block, bytes
    // 4..67 are transformed straight from data, and the last 32 go to the start of m_buffer.
    if (length >= partLen) {
        memcpy(&m_buffer[index], data, partLen);
        Transform(m_buffer);
        for (i = partLen; i + 63 < length; i += 64)
            Transform(&data[i]);
        index = 0;
    }
    if (length > i)
        memcpy(&m_buffer[index], &data[i], length - i);
}

std::string CMD5::HexDigest()
{
    if (m_failed)
        return {};
    if (!m_finalized) {
        Finalize();
        m_finalized = true;
    }
    return BytesToHex(m_digest, 16);
}

void CMD5::Finalize()
{
    // Work on a copy so that the digest can be asked for again after more input.
    uint32_t state[4];
    uint32_t count[2];
    uint8_t buffer[64];
    memcpy(state, m_state, sizeof state);
    memcpy(count, m_count, sizeof count);
    memcpy(buffer, m_buffer, sizeof buffer);

    uint8_t bits[8];
    // Must be taken before the padding is fed, since Update advances m_count; the length goes out
    // low byte first.
    for (int i = 0; i < 8; ++i)
        bits[i] = static_cast<uint8_t>(m_count[i / 4] >> (8 * (i % 4)));
    static const uint8_t kPadding[64] = {0x80};
    size_t index = (m_count[0] >> 3) & 0x3F;
    // Pads to byte 56 of a block, leaving 8 for the length: index 6 needs 50 bytes, while index 60
    // has no room left and needs 60, ending in the next block.
    size_t padLen = index < 56 ? 56 - index : 120 - index;
    Update(kPadding, padLen);
    Update(bits, 8);
    for (int i = 0; i < 16; ++i)
        m_digest[i] = static_cast<uint8_t>(m_state[i / 4] >> (8 * (i % 4)));

    memcpy(m_state, state, sizeof state);
    memcpy(m_count, count, sizeof count);
    memcpy(m_buffer, buffer, sizeof buffer);
}

void CMD5::Decode(uint32_t out[16], const uint8_t in[64])
{
    // Assembling the words from bytes works on any host byte order and on the unaligned pointers
    // that Update passes.
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<uint32_t>(in[4 * i]) | static_cast<uint32_t>(in[4 * i + 1]) << 8 |
                 static_cast<uint32_t>(in[4 * i + 2]) << 16 | static_cast<uint32_t>(in[4 * i + 3]) << 24;
}

void CMD5::Transform(const uint8_t block[64])
{
    uint32_t x[16];
    Decode(x, block);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            // Each round visits all 16 words in its own order; here i = 16, 17, 18 pick words 1,
            // 6, 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t next = b + Rotl(a + f + kT[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

std::string CMD5::BytesToHex(const uint8_t* bytes, size_t length)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0xF]);
    }
    return out;
}
