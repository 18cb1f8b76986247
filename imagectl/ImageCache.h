// CImageCache: the control's decoded images by exact path, bounded in entries
// and bytes before an entry goes in (the least recently used go first; a
// picture over the whole byte budget is not decoded); an entry taken by the
// control stays alive after the cache lets go of it.
#pragma once

#include "platform/image/ImageFrames.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ImageCacheEntry
{
    std::unique_ptr<platform::image::CImageFrames> image;
    // The frame-delay property: hundredths of a second per frame; empty when
    // the image has none. May hold fewer values than there are frames.
    std::vector<uint32_t> frameDelays;
    uint32_t frameCount = 0;
};

class CImageCache
{
public:
    static constexpr size_t kMaxEntries = 32;
    static constexpr size_t kMaxBytes = 64u << 20;

    explicit CImageCache(size_t maxEntries = kMaxEntries, size_t maxBytes = kMaxBytes);
    CImageCache(const CImageCache&) = delete;
    CImageCache& operator=(const CImageCache&) = delete;

    // The entry for exactly this path (case included), decoding the file when
    // there is none; null when it does not decode or would take more than the
    // byte budget (nothing is kept then).
    std::shared_ptr<ImageCacheEntry> GetImage(const std::u16string& path);
    size_t EntryCount() const { return m_entries.size(); }
    void Clear();

private:
    struct Slot
    {
        std::shared_ptr<ImageCacheEntry> entry;
        size_t bytes = 0;
        std::list<std::u16string>::iterator use;
    };

    // Lets the least recently used go until an entry of `bytes` fits.
    void MakeRoom(size_t bytes);

    std::map<std::u16string, Slot> m_entries;
    std::list<std::u16string> m_uses; // most recent first
    size_t m_bytes = 0;
    size_t m_maxEntries;
    size_t m_maxBytes;
};
