// Encoders of the annotation entries of command 818 and the pen colour table.
//
// Pen entry (31-byte payload, bytes 12..30 zero):
//   0  u8   0x01 (operation 0, kind 1)     5  u8   colour index 0..5
//   1  u32  sender user id                 6  u8   width (low byte)
//                                          7  u8   style (low byte)
//                                          8  u32  pen sequence
// Shape prefix (24 bytes, then u16 x / u16 y per point):
//   0  u8   operation << 4 | kind          11 u64  document id (0 whiteboard)
//   1  u32  sender user id                 19 u8   stroke kind
//   5  u16  board or page                  20 u16  area width
//   7  u32  stroke sequence                22 u16  area height
// Page command: the first 19 bytes of the shape prefix, sequence 0.
// All little-endian.
#include "client/classroom/PaintEntries.h"

#include <cmath>

namespace {

template <typename T>
void PutLe(uint8_t* at, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// width × fraction truncated towards zero, kept as its low 16 bits.
uint16_t ToPixel(uint16_t extent, float fraction)
{
    const double v = std::trunc(static_cast<double>(extent) * static_cast<double>(fraction));
    // Outside int64 (or NaN) the conversion would be undefined; such a point
    // has no pixel anyway.
    if (!(v > -9.0e18 && v < 9.0e18))
        return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(v));
}

} // namespace

uint8_t PenColourIndex(uint32_t argb)
{
    for (uint8_t i = 0; i < 5; ++i)
        if (kPenColours[i] == argb)
            return static_cast<uint8_t>(i + 1);
    return 0;
}

uint32_t PenColourOfIndex(uint8_t index)
{
    // Index 5 is black as well; 0 and anything else from the wire fall back to it.
    if (index >= 1 && index <= 4)
        return kPenColours[index - 1];
    return 0xFF000000;
}

std::array<uint8_t, 31> BuildPenEntry(const PenRecord& pen, uint32_t userId)
{
    std::array<uint8_t, 31> e{};
    e[0] = 0x01;
    PutLe<uint32_t>(&e[1], userId);
    e[5] = PenColourIndex(pen.m_colour);
    e[6] = static_cast<uint8_t>(pen.m_width);
    e[7] = static_cast<uint8_t>(pen.m_style);
    PutLe<uint32_t>(&e[8], static_cast<uint32_t>(pen.m_sequence));
    return e;
}

std::array<uint8_t, 24> BuildShapePrefix(const PaintChangeRecord& change, uint32_t userId)
{
    std::array<uint8_t, 24> p{};
    p[0] = static_cast<uint8_t>((change.m_operation << 4) | (change.m_target & 0x0F));
    PutLe<uint32_t>(&p[1], userId);
    PutLe<uint16_t>(&p[5], change.m_page);
    PutLe<uint32_t>(&p[7], static_cast<uint32_t>(change.m_stroke.m_sequence));
    PutLe<uint64_t>(&p[11], change.m_docId);
    p[19] = change.m_stroke.m_kind;
    PutLe<uint16_t>(&p[20], change.m_width);
    PutLe<uint16_t>(&p[22], change.m_height);
    return p;
}

std::vector<PaintPoint> StrokeToPixels(const StrokeRecord& stroke, uint16_t width, uint16_t height)
{
    std::vector<PaintPoint> points;
    points.reserve(stroke.m_points.size());
    for (const StrokePoint& p : stroke.m_points)
        points.push_back(PaintPoint{ToPixel(width, p.x), ToPixel(height, p.y)});
    return points;
}

std::array<uint8_t, 19> BuildPageCommand(uint8_t opKind, uint32_t userId, uint16_t page, uint64_t docId)
{
    std::array<uint8_t, 19> c{};
    c[0] = opKind;
    PutLe<uint32_t>(&c[1], userId);
    PutLe<uint16_t>(&c[5], page);
    // 7..10: sequence 0
    PutLe<uint64_t>(&c[11], docId);
    return c;
}
