// CxVideoRender: frames straight into the video window (32-bit copied, I420
// converted on the way); the graph holds the window.
#include "media/video/CxVideoRender.h"

#include "media/common/MediaLog.h"
#include "media/video/FrameCopy.h"

#include <cstdlib>

using platform::media::GraphState;

CxVideoRender::~CxVideoRender()
{
    Close();
}

HRESULT CxVideoRender::Start(const BITMAPINFOHEADER& format, HWND window)
{
    std::lock_guard guard(m_lock);
    Close(false);
    int bits = format.biBitCount;
    if (format.biHeight <= 0 || FrameBytes(format.biWidth, format.biHeight, bits) == 0 || (bits != 32 && bits != 12)) {
        WriteMediaLog("Err: render format %dx%d, bits = %d refused\r\n", format.biWidth, format.biHeight, bits);
        return E_INVALIDARG;
    }
    HRESULT hr = CreateGraphBuilder();
    if (FAILED(hr)) {
        WriteMediaLog("Err: create grph = %x\r\n", static_cast<unsigned>(hr));
        return hr;
    }
    int source = AddFilter("appsrc", "KR Video Render");
    int convert = AddFilter("videoconvert", "convert");
    int renderer = CreateRenderer(false);
    if (source < 0 || convert < 0 || renderer < 0) {
        WriteMediaLog("Err: create KRVideoRender hr = %x\r\n", static_cast<unsigned>(E_FAIL));
        Close(false);
        return E_FAIL;
    }
    std::string caps = std::string("video/x-raw,format=") + (bits == 32 ? "BGRx" : "I420") +
                       ",width=" + std::to_string(format.biWidth) + ",height=" + std::to_string(format.biHeight) +
                       ",framerate=0/1,pixel-aspect-ratio=1/1";
    Graph().Set(source, "caps", caps);
    Graph().Set(source, "format", "time");
    // Two frames at most wait; a caller that runs ahead replaces the oldest
    // instead of blocking or growing the queue.
    Graph().Set(source, "max-buffers", "2");
    Graph().Set(source, "leaky-type", "downstream");
    if (FAILED(hr = ConnectFilters(source, convert)) || FAILED(hr = ConnectFilters(convert, renderer))) {
        WriteMediaLog("Err: render pin render = %x\r\n", static_cast<unsigned>(hr));
        Close(false);
        return hr;
    }
    if (FAILED(hr = ChangeScreen(window))) {
        WriteMediaLog("Err: changescreen = %x\r\n", static_cast<unsigned>(hr));
        Close(false);
        return hr;
    }
    if (Graph().SetState(GraphState::kPlaying, 0) < 0) {
        WriteMediaLog("Err: render run failed = %x\r\n", static_cast<unsigned>(E_FAIL));
        Close(false);
        return E_FAIL;
    }
    m_source = source;
    m_width = format.biWidth;
    m_height = format.biHeight;
    m_bitCount = bits;
    WriteMediaLog("Info: WxH = %dx%d, bits = %d\r\n", m_width, m_height, m_bitCount);
    return S_OK;
}

HRESULT CxVideoRender::Draw(const BYTE* packed, const BYTE* y, const BYTE* u, const BYTE* v, const int strides[3],
                            int packedLength, int width, int height, int bitCount, bool flip)
{
    std::lock_guard guard(m_lock);
    if (m_source < 0)
        return -1;
    if (width != m_width || height != m_height || bitCount != m_bitCount)
        return E_POINTER;
    // Checked before a buffer is taken, so a refused frame costs nothing.
    if (bitCount == 32) {
        int stride = strides ? strides[0] : 0;
        size_t pitch = stride > 0 ? static_cast<size_t>(stride) : static_cast<size_t>(width) * 4;
        if (!packed || packedLength <= 0 || stride < 0 || pitch < static_cast<size_t>(width) * 4 ||
            static_cast<size_t>(packedLength) < pitch * static_cast<size_t>(height - 1) + static_cast<size_t>(width) * 4)
            return E_INVALIDARG;
        // The window takes 32-bit rows as they are: one copy straight in,
        // not a copy into the graph and another out of it on its thread.
        // Bottom-up rows; `flip` asks for them as they lie.
        // Without a window the frame is let go, as the graph's sink did.
        VideoWindow().PutFrame(packed, width, height, static_cast<int>(pitch), !flip);
        return S_OK;
    }
    auto w = static_cast<size_t>(width);
    if (!y || !u || !v || !strides || strides[0] <= 0 || strides[1] <= 0 || strides[2] <= 0 ||
        static_cast<size_t>(strides[0]) < w || static_cast<size_t>(strides[1]) < w / 2 ||
        static_cast<size_t>(strides[2]) < w / 2)
        return E_INVALIDARG;
    // Converted (and shrunk to the window) in one pass on the planes, straight
    // into the window: no copy into the graph, no conversion of the whole
    // frame on its thread. Without a window the frame is let go.
    VideoWindow().PutI420(y, u, v, strides, width, height, flip);
    return S_OK;
}

void CxVideoRender::Close(bool lock)
{
    std::unique_lock guard(m_lock, std::defer_lock);
    if (lock)
        guard.lock();
    m_source = -1;
    m_width = 0;
    m_height = 0;
    m_bitCount = 0;
    Release();
    VideoWindow().Attach(nullptr);
}

HRESULT CxVideoRender::ChangeScreenLocked(HWND window)
{
    std::lock_guard guard(m_lock);
    return ChangeScreen(window);
}
