// CxVideoRender: shows frames that its caller pushes one at a time (32-bit RGB
// or I420) inside a caller's window, scaled to it. Each pushed frame is
// checked, copied once into a graph buffer and converted for the window.
#pragma once

#include "media/video/CxGraph.h"
#include "media/video/Lensio.h"

#include <mutex>

class CxVideoRender : public CxGraph
{
public:
    CxVideoRender() = default;
    ~CxVideoRender() override;

    // Builds and runs the graph for frames of `format` (32-bit bottom-up RGB
    // with biHeight above 0, or I420 of even size). A failed start leaves
    // nothing running.
    HRESULT Start(const BITMAPINFOHEADER& format, HWND window);
    // Pushes one frame: -1 when not started, E_POINTER for a frame of another
    // format, E_INVALIDARG when the sizes or strides cannot hold it.
    HRESULT Draw(const BYTE* packed, const BYTE* y, const BYTE* u, const BYTE* v, const int strides[3],
                 int packedLength, int width, int height, int bitCount, bool flip);
    // Stops and drops the graph; `lock` false when the caller holds the lock.
    void Close(bool lock = true);

    HRESULT ChangeScreenLocked(HWND window);

private:
    std::recursive_mutex m_lock;
    int m_source = -1;
    int m_width = 0;
    int m_height = 0;
    int m_bitCount = 0;
};
