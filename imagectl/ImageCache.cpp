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
    // A picture larger than the whole budget is refused before it is decoded.
    auto image = platform::image::CImageFrames::FromFile(platform::com::Utf16ToUtf8(path), m_maxBytes);
    if (!image)
        return nullptr;
    auto entry = std::make_shared<ImageCacheEntry>();
    entry->frameCount = image->FrameCount();
    if (entry->frameCount > 1)
        entry->frameDelays = image->FrameDelays();
    size_t bytes = image->ByteSize();
    entry->image = std::move(image);
    MakeRoom(bytes);
    m_uses.push_front(path);
    m_entries[path] = Slot{entry, bytes, m_uses.begin()};
    m_bytes += bytes;
    return entry;
}

void CImageCache::Clear()
{
    m_entries.clear();
    m_uses.clear();
    m_bytes = 0;
}

void CImageCache::MakeRoom(size_t bytes)
{
    // The oldest go until one more entry of `bytes` fits both bounds.
    while (!m_uses.empty() && (m_entries.size() + 1 > m_maxEntries || m_bytes + bytes > m_maxBytes)) {
        auto it = m_entries.find(m_uses.back());
        m_bytes -= it->second.bytes;
        m_entries.erase(it);
        m_uses.pop_back();
    }
}
