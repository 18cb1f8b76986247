// CImageCache: decode on first use, least recently used out first.
#include "imagectl/ImageCache.h"

#include "platform/com/ComBase.h"

CImageCache::CImageCache(size_t maxEntries, size_t maxBytes)
    : m_maxEntries(maxEntries > 0 ? maxEntries : 1), m_maxBytes(maxBytes)
{
}

std::shared_ptr<ImageCacheEntry> CImageCache::GetImage(const std::u16string& path)
{
    if (auto it = m_entries.find(path); it != m_entries.end()) {
        m_uses.splice(m_uses.begin(), m_uses, it->second.use);
        return it->second.entry;
    }
    auto image = platform::image::CImageFrames::FromFile(platform::com::Utf16ToUtf8(path));
    if (!image)
        return nullptr;
    auto entry = std::make_shared<ImageCacheEntry>();
    entry->frameCount = image->FrameCount();
    if (entry->frameCount > 1)
        entry->frameDelays = image->FrameDelays();
    size_t bytes = image->ByteSize();
    entry->image = std::move(image);
    m_uses.push_front(path);
    m_entries[path] = Slot{entry, bytes, m_uses.begin()};
    m_bytes += bytes;
    Trim();
    return entry;
}

void CImageCache::Clear()
{
    m_entries.clear();
    m_uses.clear();
    m_bytes = 0;
}

void CImageCache::Trim()
{
    // The newest entry stays even when it alone is over the byte budget.
    while (m_uses.size() > 1 && (m_entries.size() > m_maxEntries || m_bytes > m_maxBytes)) {
        auto it = m_entries.find(m_uses.back());
        m_bytes -= it->second.bytes;
        m_entries.erase(it);
        m_uses.pop_back();
    }
}
