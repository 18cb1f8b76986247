// Frame copies shared by the render and record engines: every pushed frame is
// checked against its format and copied once, into top-down rows.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of one frame: 32-bit RGB (width x 4 a row), 16-bit YUY2 or 12-bit
// I420 (a width x height Y plane, then width/2 x height/2 U and V planes).
// 0 for another bit count or an odd I420 size.
size_t FrameBytes(int width, int height, int bitCount);

// 32-bit rows `stride` bytes apart (0: width x 4) from `src` of `length`
// bytes, the last row first when `bottomUp`, into `dst` (width x 4 a row, top
// row first). False, and nothing copied, when `length` cannot hold them.
bool CopyRgb32(uint8_t* dst, const uint8_t* src, size_t length, int width, int height, int stride, bool bottomUp);

// I420 planes with their strides into one packed top-down frame; `flip`
// takes each plane's rows from its last row upwards. False, and nothing
// copied, for a missing plane or a stride shorter than its row.
bool CopyI420Planes(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const int strides[3],
                    int width, int height, bool flip);

// A packed frame of FrameBytes(width, height, bitCount) bytes or more; with
// `flip` its rows (each plane's, for I420) are taken from the last upwards.
bool CopyPacked(uint8_t* dst, const uint8_t* src, size_t length, int width, int height, int bitCount, bool flip);
