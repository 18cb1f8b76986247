// The one bounds-checked reader every decoder of network bytes goes through,
// and the little-endian writers of the encoders. A read past the end yields
// zeros and makes the reader fail for good; callers check Ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire records are copied as little-endian memory");

class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int64_t I64() { return static_cast<int64_t>(U64()); }
    // Copies n bytes out, or fails and zeroes the destination.
    bool Bytes(void* out, size_t n);
    // A pointer to the next n bytes, or null (and failure) when fewer remain.
    const uint8_t* Take(size_t n);
    bool Skip(size_t n) { return Take(n) != nullptr || n == 0; }
    // A u16 byte count and that many UTF-8 bytes.
    bool WireString(std::wstring& out);

    // Moves to an absolute offset; fails when it is past the end.
    bool Seek(size_t offset);
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_size - m_pos; }
    bool Ok() const { return m_ok; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

inline void PutU16(uint8_t* out, uint16_t v)
{
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }
inline uint32_t GetU32(const uint8_t* in)
{
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

// Appends little-endian values to a growing payload.
class ByteWriter
{
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : m_out(out) {}

    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void U64(uint64_t v);
    void Bytes(const void* data, size_t n);
    void Zeros(size_t n) { m_out.insert(m_out.end(), n, 0); }
    // See WriteWireString.
    size_t WireString(const std::wstring& text);

private:
    std::vector<uint8_t>& m_out;
};
