// The GIF block walk behind ReadGifFrameDelays and ReadGifCanvas.
//
// Layout read here (offsets in bytes, little-endian):
//   header      0  6  "GIF87a" or "GIF89a"
//   screen      6  7  width(2) height(2) flags(1: bit 7 global table, bits 0-2 size n)
//                     background(1) aspect(1); a global table of 3 * 2^(n+1) follows
//   blocks      0x21 label sub-blocks...   extension; label 0xF9 is the graphic
//                                          control: size(1)=4 flags(1) delay(2) index(1)
//               0x2C left(2) top(2) width(2) height(2) flags(1: bit 7 local table,
//                    bits 0-2 size) [local table] code-size(1) sub-blocks...   image
//               0x3B                                                           trailer
//   sub-blocks  size(1) then that many bytes, until a size of 0
#include "platform/image/GifDelays.h"

#include <algorithm>
#include <cstring>

namespace platform::image {
namespace {

// Every read of the walk goes through here; a read past the end fails.
class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Byte(uint8_t* out)
    {
        if (m_pos >= m_size)
            return false;
        *out = m_data[m_pos++];
        return true;
    }
    bool Skip(size_t n)
    {
        if (n > m_size - m_pos)
            return false;
        m_pos += n;
        return true;
    }
    // Reads the sub-block chain; the first block's first bytes go to `head`.
    bool SubBlocks(uint8_t* head, size_t headSize, size_t* headRead)
    {
        *headRead = 0;
        for (bool first = true;; first = false) {
            uint8_t n = 0;
            if (!Byte(&n))
                return false;
            if (n == 0)
                return true;
            if (first && head) {
                size_t take = n < headSize ? n : headSize;
                if (take > m_size - m_pos)
                    return false;
                memcpy(head, m_data + m_pos, take);
                *headRead = take;
            }
            if (!Skip(n))
                return false;
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

size_t TableBytes(uint8_t flags)
{
    return (flags & 0x80) ? 3u * (2u << (flags & 0x07)) : 0;
}

} // namespace

namespace {

struct GifWalk
{
    std::vector<uint32_t> delays;
    GifCanvas canvas;
};

uint32_t Le16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

GifWalk WalkGif(const uint8_t* data, size_t size)
{
    GifWalk walk;
    if (!data || size < 13 || (memcmp(data, "GIF87a", 6) != 0 && memcmp(data, "GIF89a", 6) != 0))
        return walk;
    const uint32_t screenWidth = Le16(data + 6), screenHeight = Le16(data + 8);
    walk.canvas.width = screenWidth;
    walk.canvas.height = screenHeight;
    ByteReader in(data, size);
    in.Skip(10);
    uint8_t flags = 0;
    if (!in.Byte(&flags) || !in.Skip(2) || !in.Skip(TableBytes(flags)))
        return walk;
    uint32_t pending = 0;
    for (;;) {
        uint8_t kind = 0;
        if (!in.Byte(&kind))
            return walk;
        if (kind == 0x3B)
            return walk;
        if (kind == 0x21) {
            uint8_t label = 0;
            uint8_t head[4] = {};
            size_t got = 0;
            if (!in.Byte(&label) || !in.SubBlocks(head, sizeof head, &got))
                return walk;
            if (label == 0xF9 && got >= 3)
                pending = static_cast<uint32_t>(head[1]) | (static_cast<uint32_t>(head[2]) << 8);
        } else if (kind == 0x2C) {
            uint8_t box[8] = {};
            for (uint8_t& b : box) {
                if (!in.Byte(&b))
                    return walk;
            }
            ++walk.canvas.images;
            // Images are cut to a screen that has a size; without one, the
            // images' own extent is the canvas.
            if (screenWidth == 0)
                walk.canvas.width = std::max(walk.canvas.width, Le16(box) + Le16(box + 4));
            if (screenHeight == 0)
                walk.canvas.height = std::max(walk.canvas.height, Le16(box + 2) + Le16(box + 6));
            size_t unused = 0;
            if (!in.Byte(&flags) || !in.Skip(TableBytes(flags)) || !in.Skip(1) || !in.SubBlocks(nullptr, 0, &unused))
                return walk;
            walk.delays.push_back(pending);
            pending = 0;
        } else {
            return walk;
        }
    }
}

} // namespace

std::vector<uint32_t> ReadGifFrameDelays(const uint8_t* data, size_t size)
{
    return WalkGif(data, size).delays;
}

GifCanvas ReadGifCanvas(const uint8_t* data, size_t size)
{
    return WalkGif(data, size).canvas;
}

} // namespace platform::image
