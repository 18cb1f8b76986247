// The test peer's wire reader and writer.
#include "testing/PeerWire.h"

namespace testpeer::wire {

// The fields add up to exactly kHeaderSize (10 bytes of leading u16s, then 1 + 1 + 4 + 2 + 4 + 2 =
// 24), so a payload appended next starts at offset 24. Length, number and count go out as h holds
// them; Frames sets them per fragment.
void AppendHeader(std::vector<uint8_t>& out, const Header& h)
{
    Writer w(out);
    w.U16(h.type);
    w.U16(0xFFFF);
    w.U16(h.length);
    w.U16(h.result);
    w.U16(h.messageId);
    w.U8(h.number);
    w.U8(h.count);
    w.U32(h.sender);
    w.U16(h.node);
    w.U32(h.destination);
    w.U16(0);
}

// The caller must have checked that 24 bytes are there: the Reader is simply told that size. The
// marker is skipped without a check.
Header ReadHeader(const uint8_t* in)
{
    Reader r(in, kHeaderSize);
    Header h;
    h.type = r.U16();
    r.U16(); // marker
    h.length = r.U16();
    h.result = r.U16();
    h.messageId = r.U16();
    h.number = r.U8();
    h.count = r.U8();
    h.sender = r.U32();
    h.node = r.U16();
    h.destination = r.U32();
    return h;
}

void Writer::U16(uint16_t v)
{
    m_out.push_back(static_cast<uint8_t>(v));
    m_out.push_back(static_cast<uint8_t>(v >> 8));
}

void Writer::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Writer::U64(uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Writer::Bytes(const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_out.insert(m_out.end(), p, p + n);
}

void Writer::String(const std::string& utf8)
{
    U16(static_cast<uint16_t>(utf8.size()));
    Bytes(utf8.data(), utf8.size());
}

const uint8_t* Reader::Take(size_t n)
{
    // Comparing with the bytes left, not m_pos + n with m_size, keeps a huge n from overflowing. A
    // failed read does not move m_pos, but m_ok stays false, so later smaller reads fail too.
    if (!m_ok || n > m_size - m_pos) {
        m_ok = false;
        return nullptr;
    }
    const uint8_t* at = m_data + m_pos;
    m_pos += n;
    return at;
}

uint8_t Reader::U8()
{
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
}

uint16_t Reader::U16()
{
    const uint8_t* p = Take(2);
    return p ? Get16(p) : 0;
}

uint32_t Reader::U32()
{
    const uint8_t* p = Take(4);
    uint32_t v = 0;
    for (int i = 0; p && i < 4; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

uint64_t Reader::U64()
{
    const uint8_t* p = Take(8);
    uint64_t v = 0;
    for (int i = 0; p && i < 8; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// An empty string and a failed read look alike here; Ok() tells them apart.
std::string Reader::String()
{
    const uint16_t n = U16();
    const uint8_t* p = Take(n);
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

std::vector<std::vector<uint8_t>> Frames(Header h, const uint8_t* payload, size_t length)
{
    std::vector<std::vector<uint8_t>> frames;
    // Rounds up: 3000 bytes give (3000 + 1375) / 1376 = 3 fragments of 1376, 1376 and 248 bytes.
    const size_t count = length == 0 ? 1 : (length + kMaxFragment - 1) / kMaxFragment;
    if (count > kMaxFragments)
        return frames;
    h.count = static_cast<uint8_t>(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t offset = i * kMaxFragment;
        const size_t n = length - offset < kMaxFragment ? length - offset : kMaxFragment;
        h.number = static_cast<uint8_t>(i + 1);
        h.length = static_cast<uint16_t>(n);
        std::vector<uint8_t> frame;
        frame.reserve(kHeaderSize + n);
        AppendHeader(frame, h);
        if (n)
            frame.insert(frame.end(), payload + offset, payload + offset + n);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Fragments may come in any order: the inner map sorts them by number, and a repeated number
// replaces its bytes without counting twice. payload must hold h.length bytes.
bool Joiner::Add(const Header& h, const uint8_t* payload, std::vector<uint8_t>& whole)
{
    const auto key = std::make_tuple(h.messageId, h.type, h.sender);
    auto& parts = m_parts[key];
    parts[h.number].assign(payload, payload + h.length);
    if (parts.size() < h.count)
        return false;
    whole.clear();
    for (auto& [number, bytes] : parts)
        whole.insert(whole.end(), bytes.begin(), bytes.end());
    // Frees the key, so that a later command with the same id, type and sender starts empty.
    m_parts.erase(key);
    return true;
}

} // namespace testpeer::wire
