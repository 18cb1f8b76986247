// CRenderLayer: a transparent picture off screen that a control draws on with
// the render engine now and then, and puts on its window at every paint, so
// a drawing that seldom changes is not drawn again line by line.
#pragma once

#include "platform/ui/UIBase.h"

#include <cstdint>
#include <memory>

namespace DuiLib {

class CRenderLayer
{
public:
    CRenderLayer();
    ~CRenderLayer();
    CRenderLayer(const CRenderLayer&) = delete;
    CRenderLayer& operator=(const CRenderLayer&) = delete;

    // Makes the picture this size with every pixel transparent; false (and
    // no picture) for an empty size.
    bool Reset(int width, int height);
    int GetWidth() const;
    int GetHeight() const;

    // A context for the render engine that draws on the picture, null
    // without one; valid until EndDraw, which every BeginDraw needs.
    HDC BeginDraw();
    void EndDraw();

    // Puts the picture with its top left at `at`, only where it meets
    // `clip` (both in hDC's coordinates). False with nothing to draw.
    bool Draw(HDC hDC, POINT at, const RECT& clip) const;

    // The picture's pixel, premultiplied 0xAARRGGBB; 0 outside it.
    uint32_t GetPixel(int x, int y) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace DuiLib
