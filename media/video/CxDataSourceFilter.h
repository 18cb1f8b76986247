// CxDataSourceFilter: the timed frame source of the recorder. The caller
// stores the newest frame with PutData; every 1000/fps ms the timer thread
// sends the stored frame into the graph's app source, stamped with the
// graph's running time since delivery began (the first frame at 0): a frame
// not replaced in time is sent again, frames pushed faster than the period
// replace each other.
#pragma once

#include "media/video/CxGraph.h"
#include "media/video/CxMMTimer.h"
#include "media/video/Lensio.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class CxDataSourceFilter : public CxMMTimer
{
public:
    static constexpr int kResolutionMs = 5;

    // Sends into app source `source` of `graph`, which outlives the filter.
    CxDataSourceFilter(platform::media::CGraphPipeline& graph, int source);
    ~CxDataSourceFilter() override;

    // Takes the frame format (I420, YUY2, or 32-bit RGB, bottom-up when
    // biHeight is above 0), makes a zeroed frame buffer and starts the timer.
    // E_INVALIDARG for another format or fps outside 1..1000.
    HRESULT SetFormat(const BITMAPINFOHEADER& format, int kbps, int fps);
    // Stores one frame; E_INVALIDARG when its size, bit count or length does
    // not match the format. Only the packed frame is read; `time` is unused.
    HRESULT PutData(const BYTE* packed, const BYTE* y, const BYTE* u, const BYTE* v, const int strides[3],
                    int packedLength, int width, int height, int bitCount, DWORD time, bool flip);
    // 1 starts delivery (the time base is taken at the first start), 0 stops it.
    HRESULT SetState(int state);

    int OnTimer() override;

    // The caps of the app source for a format, empty when it is not taken.
    static std::string CapsFor(const BITMAPINFOHEADER& format, int fps);

    uint64_t FramesDelivered() const { return m_delivered.load(); }
    int Fps() const { return m_fps; }

private:
    platform::media::CGraphPipeline& m_graph;
    int m_source;
    std::mutex m_frameLock;
    std::vector<uint8_t> m_frame;
    int m_width = 640;
    int m_height = 480;
    int m_bitCount = 32;
    bool m_bottomUp = false;
    int m_fps = 15;
    int m_kbps = 0;
    int m_state = 0;
    int64_t m_baseNs = -1; // running time of the first delivery
    int64_t m_lastNs = -1;
    std::atomic<uint64_t> m_delivered{0};
};
