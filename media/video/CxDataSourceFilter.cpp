// CxDataSourceFilter: one frame buffer under a lock, sent on every tick.
#include "media/video/CxDataSourceFilter.h"

#include "media/common/MediaLog.h"
#include "media/video/FrameCopy.h"

#include <cstdlib>
#include <cstring>

CxDataSourceFilter::CxDataSourceFilter(platform::media::CGraphPipeline& graph, int source)
    : m_graph(graph), m_source(source)
{
}

CxDataSourceFilter::~CxDataSourceFilter()
{
    // The timer thread calls OnTimer of this object: it goes first.
    Stop();
}

std::string CxDataSourceFilter::CapsFor(const BITMAPINFOHEADER& format, int fps)
{
    const char* name = nullptr;
    if (format.biCompression == kFourccI420 && format.biBitCount == 12)
        name = "I420";
    else if (format.biCompression == kFourccYUY2 && format.biBitCount == 16)
        name = "YUY2";
    else if (format.biCompression == kBiRgb && format.biBitCount == 32)
        name = "BGRx";
    int height = std::abs(format.biHeight);
    if (!name || fps <= 0 || fps > 1000 || FrameBytes(format.biWidth, height, format.biBitCount) == 0)
        return std::string();
    return std::string("video/x-raw,format=") + name + ",width=" + std::to_string(format.biWidth) +
           ",height=" + std::to_string(height) + ",framerate=" + std::to_string(fps) + "/1,pixel-aspect-ratio=1/1";
}

HRESULT CxDataSourceFilter::SetFormat(const BITMAPINFOHEADER& format, int kbps, int fps)
{
    Stop();
    if (CapsFor(format, fps).empty())
        return E_INVALIDARG;
    {
        std::lock_guard guard(m_frameLock);
        m_width = format.biWidth;
        m_height = std::abs(format.biHeight);
        m_bitCount = format.biBitCount;
        m_bottomUp = format.biBitCount == 32 && format.biHeight > 0;
        m_fps = fps;
        m_kbps = kbps;
        // Zeroed: a tick before the first frame sends black, never old memory.
        m_frame.assign(FrameBytes(m_width, m_height, m_bitCount), 0);
    }
    CxMMTimer::Start(1000 / fps, kResolutionMs);
    return S_OK;
}

HRESULT CxDataSourceFilter::PutData(const BYTE* packed, const BYTE*, const BYTE*, const BYTE*, const int*,
                                    int packedLength, int width, int height, int bitCount, DWORD, bool flip)
{
    std::lock_guard guard(m_frameLock);
    if (m_frame.empty() || width != m_width || height != m_height || bitCount != m_bitCount || !packed ||
        packedLength <= 0 || static_cast<size_t>(packedLength) < m_frame.size())
        return E_INVALIDARG;
    // The graph takes rows top down; a bottom-up RGB frame is turned, and the
    // caller's flip turns it once more.
    bool turn = m_bottomUp != flip;
    return CopyPacked(m_frame.data(), packed, static_cast<size_t>(packedLength), width, height, bitCount, turn)
               ? S_OK
               : E_INVALIDARG;
}

HRESULT CxDataSourceFilter::SetState(int state)
{
    std::lock_guard guard(m_frameLock);
    if (m_delivered.load() == 0 && m_state < 1 && state == 1)
        m_baseNs = m_lastNs = m_graph.RunningTimeNs(); // -1 until the graph runs: the first tick sets it
    m_state = state;
    return S_OK;
}

int CxDataSourceFilter::OnTimer()
{
    std::lock_guard guard(m_frameLock);
    if (m_state < 1 || m_frame.empty())
        return 0;
    int64_t now = m_graph.RunningTimeNs();
    if (now < 0)
        return -2;
    if (m_baseNs < 0 || m_baseNs > now)
        m_baseNs = m_lastNs = now;
    if (m_lastNs < m_baseNs || m_lastNs > now)
        m_lastNs = now;
    // Each frame covers the real time since the one before; the first
    // starts at 0.
    int64_t start = m_lastNs - m_baseNs;
    int64_t duration = now - m_lastNs;
    const std::vector<uint8_t>& frame = m_frame;
    if (!m_graph.Push(m_source, frame.size(), start, duration,
                      [&frame](uint8_t* dst) { memcpy(dst, frame.data(), frame.size()); }))
        return -5;
    m_lastNs = now;
    m_delivered.fetch_add(1);
    return 0;
}
