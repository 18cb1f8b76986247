// The header texts put into the padding of an ASF header, in place.
//
// Layouts (all numbers little-endian; a GUID is stored with its first three
// fields little-endian and its last eight bytes as written):
//   Header object:   GUID 75B22630-668E-11CF-A6D9-00AA0062CE6C (16), size of
//                    the whole object with its children u64 (8), number of
//                    children u32 (4), reserved u8 1, u8 2 (2) = 30 bytes,
//                    then the children, each GUID (16) + own size u64 (8) + body.
//   Content description: GUID 75B22633-668E-11CF-A6D9-00AA0062CE6C, size,
//                    byte lengths u16 of title, author, copyright,
//                    description, rating (10), then those UTF-16LE texts,
//                    each with its terminating zero counted in its length.
//   Extended content description: GUID D2D0A440-E307-11D2-97F0-00A0C95EA850,
//                    size, count u16, then per descriptor: name length u16,
//                    name UTF-16LE (zero included), value type u16 (0: text),
//                    value length u16, value.
//   Padding:         GUID 1806D474-CADF-4509-A4BA-9AABCB96AAE8, size, zeros.
#include "media/video/AsfHeaderTexts.h"

#include "platform/media/GraphText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using Guid = std::array<uint8_t, 16>;

constexpr Guid kHeaderGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kContentDescriptionGuid = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kExtendedDescriptionGuid = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                           0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr Guid kPaddingGuid = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                               0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};

constexpr size_t kHeaderObjectSize = 30;
constexpr size_t kObjectHeadSize = 24; // GUID and size
constexpr char kProducerName[] = "WM/Producer";

// Reads little-endian numbers inside [0, size); a read past the end fails
// for good and yields 0.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // A number of up to 8 bytes.
    uint64_t Number(size_t at, size_t bytes)
    {
        if (!Has(at, bytes) || bytes > sizeof(uint64_t))
            return 0;
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i)
            value |= static_cast<uint64_t>(m_data[at + i]) << (8 * i);
        return value;
    }
    bool Is(size_t at, const Guid& guid)
    {
        return Has(at, guid.size()) && memcmp(m_data + at, guid.data(), guid.size()) == 0;
    }
    bool Has(size_t at, size_t bytes)
    {
        if (at > m_size || bytes > m_size - at)
            m_ok = false;
        return m_ok;
    }
    bool Ok() const { return m_ok; }

private:
    const uint8_t* m_data;
    size_t m_size;
    bool m_ok = true;
};

void PutNumber(std::vector<uint8_t>& out, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutNumberAt(uint8_t* out, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// UTF-16LE with its terminating zero.
std::vector<uint8_t> Utf16(const std::string& text)
{
    std::vector<uint8_t> out;
    for (wchar_t ch : platform::media::Utf8ToWideText(text)) {
        auto cp = static_cast<uint32_t>(ch);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            PutNumber(out, 0xD800 + (cp >> 10), 2);
            PutNumber(out, 0xDC00 + (cp & 0x3FF), 2);
        } else {
            PutNumber(out, cp, 2);
        }
    }
    PutNumber(out, 0, 2);
    return out;
}

void PutObjectHead(std::vector<uint8_t>& out, const Guid& guid)
{
    out.insert(out.end(), guid.begin(), guid.end());
    PutNumber(out, 0, 8); // size, set once the body is known
}

void SetObjectSize(std::vector<uint8_t>& out, size_t start)
{
    PutNumberAt(out.data() + start + 16, out.size() - start, 8);
}

} // namespace

bool WriteAsfHeaderTexts(uint8_t* data, size_t size, const AsfHeaderTexts& texts)
{
    if (!data)
        return false;
    Reader header(data, size);
    if (!header.Is(0, kHeaderGuid))
        return false;
    uint64_t headerSize = header.Number(16, 8);
    if (!header.Ok() || headerSize < kHeaderObjectSize || headerSize > size)
        return false;

    // The children as they are, minus the objects this rewrites.
    Reader reader(data, static_cast<size_t>(headerSize));
    std::vector<uint8_t> kept;
    uint64_t keptCount = 0;
    std::vector<std::vector<uint8_t>> oldTexts(5); // title, author, copyright, description, rating
    std::vector<uint8_t> otherDescriptors;
    uint64_t otherDescriptorCount = 0;
    // Walked by size: asfmux leaves its padding object out of the count,
    // which is written right below.
    size_t at = kHeaderObjectSize;
    while (at < headerSize) {
        uint64_t objectSize = reader.Number(at + 16, 8);
        if (!reader.Ok() || objectSize < kObjectHeadSize || objectSize > headerSize - at)
            return false;
        const size_t end = at + static_cast<size_t>(objectSize);
        if (reader.Is(at, kContentDescriptionGuid)) {
            size_t text = at + kObjectHeadSize + 10;
            for (size_t k = 0; k < oldTexts.size(); ++k) {
                auto length = static_cast<size_t>(reader.Number(at + kObjectHeadSize + 2 * k, 2));
                if (!reader.Ok() || length > end - std::min(end, text))
                    return false;
                oldTexts[k].assign(data + text, data + text + length);
                text += length;
            }
        } else if (reader.Is(at, kExtendedDescriptionGuid)) {
            auto count = static_cast<size_t>(reader.Number(at + kObjectHeadSize, 2));
            size_t item = at + kObjectHeadSize + 2;
            const std::vector<uint8_t> producer = Utf16(kProducerName);
            for (size_t k = 0; k < count; ++k) {
                auto nameLength = static_cast<size_t>(reader.Number(item, 2));
                auto valueLength = static_cast<size_t>(reader.Number(item + 4 + nameLength, 2));
                size_t itemEnd = item + 6 + nameLength + valueLength;
                if (!reader.Ok() || itemEnd > end)
                    return false;
                bool isProducer = nameLength == producer.size() &&
                                  memcmp(data + item + 2, producer.data(), producer.size()) == 0;
                if (!isProducer) {
                    otherDescriptors.insert(otherDescriptors.end(), data + item, data + itemEnd);
                    ++otherDescriptorCount;
                }
                item = itemEnd;
            }
        } else if (!reader.Is(at, kPaddingGuid)) {
            if (!reader.Ok())
                return false;
            kept.insert(kept.end(), data + at, data + end);
            ++keptCount;
        }
        at = end;
    }
    oldTexts[1] = Utf16(texts.author);
    oldTexts[3] = Utf16(texts.description);
    for (auto& text : oldTexts) {
        if (text.empty())
            text = Utf16(std::string());
        if (text.size() > 0xFFFF)
            return false;
    }
    size_t start = kept.size();
    PutObjectHead(kept, kContentDescriptionGuid);
    for (const auto& text : oldTexts)
        PutNumber(kept, text.size(), 2);
    for (const auto& text : oldTexts)
        kept.insert(kept.end(), text.begin(), text.end());
    SetObjectSize(kept, start);

    std::vector<uint8_t> name = Utf16(kProducerName);
    std::vector<uint8_t> value = Utf16(texts.producer);
    if (otherDescriptorCount >= 0xFFFF || value.size() > 0xFFFF)
        return false;
    start = kept.size();
    PutObjectHead(kept, kExtendedDescriptionGuid);
    PutNumber(kept, otherDescriptorCount + 1, 2);
    kept.insert(kept.end(), otherDescriptors.begin(), otherDescriptors.end());
    PutNumber(kept, name.size(), 2);
    kept.insert(kept.end(), name.begin(), name.end());
    PutNumber(kept, 0, 2); // a text value
    PutNumber(kept, value.size(), 2);
    kept.insert(kept.end(), value.begin(), value.end());
    SetObjectSize(kept, start);
    keptCount += 2;

    // What is left of the room stays padding; too little room changes nothing.
    const size_t room = static_cast<size_t>(headerSize) - kHeaderObjectSize;
    if (kept.size() > room)
        return false;
    size_t left = room - kept.size();
    if (left > 0) {
        if (left < kObjectHeadSize)
            return false;
        start = kept.size();
        PutObjectHead(kept, kPaddingGuid);
        kept.resize(start + left, 0);
        SetObjectSize(kept, start);
        ++keptCount;
    }
    memcpy(data + kHeaderObjectSize, kept.data(), kept.size());
    PutNumberAt(data + 24, keptCount, 4);
    return true;
}
