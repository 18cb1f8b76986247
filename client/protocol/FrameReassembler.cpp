// Reassembly of fragmented commands.
#include "client/protocol/FrameReassembler.h"

#include <cstring>

// Joins command fragments into one payload and hands it to a callback. Add opens an entry with the
// first fragment to arrive, in any order, copies each to its own slot and closes the gaps when the
// last one comes. Room is made by expiring old entries, then evicting the oldest. m_reserved must
// change together with m_entries, because the byte cap rests on it.
CFrameReassembler::Result CFrameReassembler::Add(const CmdFrameHeader& header, const uint8_t* payload, size_t length,
                                                 uint32_t now, const Complete& complete)
{
    const uint8_t count = header.m_fragmentCount;
    const uint8_t number = header.m_fragmentNo;
    if (count < 2 || number == 0 || number > count || length > kMaxFramePayload)
        return Result::kDropped;

    Expire(now);
    // Message id 2 and type 801 give (2 << 16) | 801 = 131873.
    Key key{(static_cast<uint32_t>(header.m_messageId) << 16) | header.m_type, header.m_senderId};
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        // Reserves a full frame per fragment, since the real lengths are not known yet.
        const size_t bytes = static_cast<size_t>(count) * kMaxFramePayload;
        while (!m_entries.empty() && (m_entries.size() >= m_limits.maxEntries || m_reserved + bytes > m_limits.maxBytes))
            EvictOldest();
        if (m_entries.size() >= m_limits.maxEntries || m_reserved + bytes > m_limits.maxBytes)
            return Result::kDropped;
        Entry entry;
        entry.count = count;
        entry.firstSeen = now;
        entry.lengths.assign(count, 0);
        entry.buffer = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        m_reserved += bytes;
        it = m_entries.emplace(key, std::move(entry)).first;
    }
    Entry& e = it->second;
    if (e.count != count || e.have.test(number))
        return Result::kDropped;
    e.have.set(number);
    e.lengths[number - 1] = static_cast<uint16_t>(length);
    if (length)
        std::memcpy(e.buffer.get() + (number - 1) * kMaxFramePayload, payload, length);
    if (++e.received < e.count)
        return Result::kStored;

    // Complete: close the gaps left by fragments shorter than a full frame.
    size_t total = 0;
    // With lengths 10 and 20, fragment 2 moves from kMaxFramePayload down to 10 and total ends at
    // 30. Ranges may overlap, hence memmove.
    for (uint8_t i = 0; i < e.count; ++i) {
        const size_t at = static_cast<size_t>(i) * kMaxFramePayload;
        if (at != total && e.lengths[i])
            std::memmove(e.buffer.get() + total, e.buffer.get() + at, e.lengths[i]);
        total += e.lengths[i];
    }
    // Taken out of the table first, so the callback can call Add or Clear without losing the
    // buffer it reads.
    Entry done = std::move(e);
    m_reserved -= static_cast<size_t>(done.count) * kMaxFramePayload;
    m_entries.erase(it);
    if (complete)
        complete(header, done.buffer.get(), total);
    return Result::kCompleted;
}

void CFrameReassembler::Expire(uint32_t now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        auto next = std::next(it);
        // The unsigned difference stays right when the tick count wraps.
        if (now - it->second.firstSeen > m_limits.expireMs)
            Remove(it);
        it = next;
    }
}

void CFrameReassembler::Clear()
{
    m_entries.clear();
    m_reserved = 0;
}

void CFrameReassembler::Remove(std::map<Key, Entry>::iterator it)
{
    m_reserved -= static_cast<size_t>(it->second.count) * kMaxFramePayload;
    m_entries.erase(it);
}

void CFrameReassembler::EvictOldest()
{
    auto oldest = m_entries.begin();
    // The signed difference orders ticks across a wrap: 0xFFFFFFF0 counts as older than 0x10.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (static_cast<int32_t>(it->second.firstSeen - oldest->second.firstSeen) < 0)
            oldest = it;
    Remove(oldest);
}
