// Bounds-checked reading and little-endian writing of wire bytes.
#include "client/protocol/ByteReader.h"

#include "client/protocol/WireString.h"

// Reads and writes little-endian wire values. The fixed-size reads and Bytes go through Take,
// which advances only when enough bytes remain; the first failure sticks in m_ok and makes later
// reads fail too. The writers append to the caller's vector.
const uint8_t* ByteReader::Take(size_t n)
{
    // m_pos never exceeds m_size, so the subtraction cannot wrap, whereas m_pos + n could for a
    // huge n.
    if (!m_ok || n > m_size - m_pos) {
        m_ok = false;
        return nullptr;
    }
    const uint8_t* at = m_data + m_pos;
    m_pos += n;
    return at;
}

bool ByteReader::Bytes(void* out, size_t n)
{
    const uint8_t* at = Take(n);
    if (!at) {
        std::memset(out, 0, n);
        return false;
    }
    if (n)
        std::memcpy(out, at, n);
    return true;
}

uint8_t ByteReader::U8()
{
    const uint8_t* at = Take(1);
    return at ? at[0] : 0;
}

uint16_t ByteReader::U16()
{
    const uint8_t* at = Take(2);
    return at ? GetU16(at) : 0;
}

uint32_t ByteReader::U32()
{
    const uint8_t* at = Take(4);
    return at ? GetU32(at) : 0;
}

uint64_t ByteReader::U64()
{
    const uint8_t* at = Take(8);
    // The low half comes first; the high half is widened before the shift, as shifting 32 bits by
    // 32 is undefined.
    return at ? (static_cast<uint64_t>(GetU32(at)) | (static_cast<uint64_t>(GetU32(at + 4)) << 32)) : 0;
}

bool ByteReader::WireString(std::wstring& out)
{
    out.clear();
    if (!m_ok)
        return false;
    size_t used = ReadWireString(m_data + m_pos, m_size - m_pos, out);
    // Even an empty string uses its two count bytes, so 0 can only mean failure.
    if (used == 0) {
        m_ok = false;
        return false;
    }
    m_pos += used;
    return true;
}

bool ByteReader::Seek(size_t offset)
{
    // The exact end is a valid position, but seeking back does not revive a failed reader.
    if (!m_ok || offset > m_size) {
        m_ok = false;
        return false;
    }
    m_pos = offset;
    return true;
}

void ByteWriter::U16(uint16_t v)
{
    uint8_t b[2];
    PutU16(b, v);
    m_out.insert(m_out.end(), b, b + 2);
}

void ByteWriter::U32(uint32_t v)
{
    uint8_t b[4];
    PutU32(b, v);
    m_out.insert(m_out.end(), b, b + 4);
}

void ByteWriter::U64(uint64_t v)
{
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
}

void ByteWriter::Bytes(const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // data must not point into m_out itself, because the insert may reallocate it.
    m_out.insert(m_out.end(), p, p + n);
}

size_t ByteWriter::WireString(const std::wstring& text)
{
    return WriteWireString(m_out, text);
}
