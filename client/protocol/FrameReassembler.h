// Joins the fragments of multi-frame commands again, keyed by message id,
// type and sender. Each message keeps a bitmap of the fragment numbers it has:
// duplicates, numbers 0 or above the count and counts that disagree with the
// first fragment are dropped. The table is capped in entries and bytes, and
// messages that stay incomplete expire.
#pragma once

#include "client/protocol/CmdFrameHeader.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CFrameReassembler
{
public:
    // Called with the header of the fragment that completed the message, the
    // joined payload and its total length.
    using Complete = std::function<void(const CmdFrameHeader&, const uint8_t*, size_t)>;

    struct Limits
    {
        size_t maxEntries = 64;
        size_t maxBytes = 8u << 20; // reserved for partial messages
        uint32_t expireMs = 60000;
    };

    CFrameReassembler() = default;
    explicit CFrameReassembler(const Limits& limits) : m_limits(limits) {}

    enum class Result { kStored, kCompleted, kDropped };

    // One frame whose count is above 1; now is a millisecond tick count.
    Result Add(const CmdFrameHeader& header, const uint8_t* payload, size_t length, uint32_t now,
               const Complete& complete);
    // Drops messages older than the expiry.
    void Expire(uint32_t now);
    void Clear();

    size_t Entries() const { return m_entries.size(); }
    size_t ReservedBytes() const { return m_reserved; }

private:
    struct Key
    {
        uint32_t idType;
        uint32_t sender;
        bool operator<(const Key& o) const { return idType != o.idType ? idType < o.idType : sender < o.sender; }
    };
    struct Entry
    {
        uint8_t count = 0;
        uint16_t received = 0;
        uint32_t firstSeen = 0;
        std::bitset<256> have;
        std::vector<uint16_t> lengths;   // per fragment
        std::unique_ptr<uint8_t[]> buffer; // fragment i at i * kMaxFramePayload
    };

    void Remove(std::map<Key, Entry>::iterator it);
    void EvictOldest();

    Limits m_limits;
    std::map<Key, Entry> m_entries;
    size_t m_reserved = 0;
};
