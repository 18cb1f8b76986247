// Frame copies: size checks first, then one pass over the rows.
#include "media/video/FrameCopy.h"

#include <cstring>

namespace {

// Checks a frame's size, pointers and strides, then copies it into tightly packed rows, reversing
// the row order when asked. FrameBytes gives the size of each supported format and also serves as
// the format check for the I420 and packed copies. The copy functions refuse bad input before
// CopyRows writes anything. None of them is told how large dst is, so the caller must provide at
// least FrameBytes bytes.
constexpr int kMaxSide = 16384;

// Does no checking itself: the callers prove that both buffers hold the rows and do not overlap.
// With flip and 4 rows, output row 0 comes from source row 3.
void CopyRows(uint8_t* dst, const uint8_t* src, size_t rowBytes, int rows, size_t srcStride, bool flip)
{
    for (int r = 0; r < rows; ++r) {
        int from = flip ? rows - 1 - r : r;
        memcpy(dst + static_cast<size_t>(r) * rowBytes, src + static_cast<size_t>(from) * srcStride, rowBytes);
    }
}

bool SizeOk(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

} // namespace

size_t FrameBytes(int width, int height, int bitCount)
{
    if (!SizeOk(width, height))
        return 0;
    // With both sides at most 16384, even the 32-bit size is at most 1,073,741,824 bytes, so the
    // products cannot overflow.
    auto pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    switch (bitCount) {
    case 32:
        return pixels * 4;
    case 16:
        return width % 2 == 0 ? pixels * 2 : 0;
    case 12:
        return width % 2 == 0 && height % 2 == 0 ? pixels * 3 / 2 : 0;
    default:
        return 0;
    }
}

bool CopyRgb32(uint8_t* dst, const uint8_t* src, size_t length, int width, int height, int stride, bool bottomUp)
{
    if (!dst || !src || !SizeOk(width, height))
        return false;
    size_t row = static_cast<size_t>(width) * 4;
    size_t pitch = stride == 0 ? row : static_cast<size_t>(stride);
    // The last row needs only its pixels, not a full pitch: 2x2 pixels at stride 12 need 12 + 8 =
    // 20 bytes.
    if (stride < 0 || pitch < row || length < pitch * static_cast<size_t>(height - 1) + row)
        return false;
    CopyRows(dst, src, row, height, pitch, bottomUp);
    return true;
}

bool CopyI420Planes(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const int strides[3],
                    int width, int height, bool flip)
{
    if (!dst || !y || !u || !v || !strides || FrameBytes(width, height, 12) == 0)
        return false;
    auto w = static_cast<size_t>(width);
    if (strides[0] <= 0 || strides[1] <= 0 || strides[2] <= 0 || static_cast<size_t>(strides[0]) < w ||
        static_cast<size_t>(strides[1]) < w / 2 || static_cast<size_t>(strides[2]) < w / 2)
        return false;
    // For a 4x4 frame ySize is 16 and cSize 4, so U starts at byte 16 and V at 20.
    size_t ySize = w * static_cast<size_t>(height);
    size_t cSize = ySize / 4;
    CopyRows(dst, y, w, height, static_cast<size_t>(strides[0]), flip);
    CopyRows(dst + ySize, u, w / 2, height / 2, static_cast<size_t>(strides[1]), flip);
    CopyRows(dst + ySize + cSize, v, w / 2, height / 2, static_cast<size_t>(strides[2]), flip);
    return true;
}

bool CopyPacked(uint8_t* dst, const uint8_t* src, size_t length, int width, int height, int bitCount, bool flip)
{
    size_t bytes = FrameBytes(width, height, bitCount);
    if (!dst || !src || bytes == 0 || length < bytes)
        return false;
    if (!flip) {
        memcpy(dst, src, bytes);
        return true;
    }
    auto w = static_cast<size_t>(width);
    if (bitCount != 12) {
        CopyRows(dst, src, w * static_cast<size_t>(bitCount / 8), height, w * static_cast<size_t>(bitCount / 8), true);
        return true;
    }
    size_t ySize = w * static_cast<size_t>(height);
    size_t cSize = ySize / 4;
    // Each plane is reversed on its own, because reversing the buffer as a whole would move chroma
    // rows into the Y plane.
    CopyRows(dst, src, w, height, w, true);
    CopyRows(dst + ySize, src + ySize, w / 2, height / 2, w / 2, true);
    CopyRows(dst + ySize + cSize, src + ySize + cSize, w / 2, height / 2, w / 2, true);
    return true;
}
