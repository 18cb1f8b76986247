// CImageFrames: a still or animated image decoded into memory with every
// frame and the frame-delay property, drawn stretched into a device context
// of the window layer; CMemoryDC: a device context over an image in memory.
// The file is read whole and closed before decoding, so nothing keeps it open;
// an image that would take more memory than the caller allows is refused
// before its pixels are decoded.
//
// Not done here: frame dimensions other than time (pages, resolutions),
// property items other than the frame delays, colour management.
#pragma once

#include "platform/ui/UIDefs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::image {

class CImageFrames
{
public:
    CImageFrames(const CImageFrames&) = delete;
    CImageFrames& operator=(const CImageFrames&) = delete;
    ~CImageFrames();

    // Null when the file is not a regular file that can be read, holds no
    // image that decodes, or when its frames (4 bytes a pixel, every frame
    // kept) would take more than `maxBytes`.
    static std::unique_ptr<CImageFrames> FromFile(const std::string& path, size_t maxBytes);

    int Width() const;
    int Height() const;
    uint32_t FrameCount() const;
    // The frame-delay property: hundredths of a second per frame, as the file
    // gives them; empty for an image of one frame. Its count follows the file
    // and need not match FrameCount.
    const std::vector<uint32_t>& FrameDelays() const;
    // Bytes held by the decoded frames.
    size_t ByteSize() const;

    uint32_t ActiveFrame() const;
    // False (and no change) when the index is not a frame.
    bool SelectActiveFrame(uint32_t index);
    // Draws the active frame stretched over `dest`; false without a context.
    bool DrawStretched(HDC hdc, const RECT& dest) const;

private:
    struct Impl;
    explicit CImageFrames(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Fills the rectangle with one opaque colour (0xAARRGGBB); false without a context.
bool FillSolidRect(HDC hdc, const RECT& rc, uint32_t argb);

class CMemoryDC
{
public:
    // A white picture of the given size.
    CMemoryDC(int width, int height);
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;
    ~CMemoryDC();

    HDC GetDC();
    // 0xAARRGGBB; 0 outside the picture. Ends drawing in progress first.
    uint32_t Pixel(int x, int y);
    bool SavePng(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::image
