// CxRecorder: records pushed video frames and a microphone into an ASF file
// (WMV2 video, WMA2 audio) configured from the recording profile, with the
// Author, Producer and Description header texts.
#pragma once

#include "media/video/CxDataSourceFilter.h"
#include "media/video/CxGraph.h"
#include "media/video/Lensio.h"

#include <memory>
#include <string>

class CxRecorder : public CxGraph
{
public:
    // Closing waits for the file to finish for as long as it still grows,
    // however slow the machine; only a graph that writes nothing for this
    // long (a stuck device) is given up.
    static constexpr int kFinishStallMs = 30000;

    CxRecorder() = default;
    ~CxRecorder() override;

    // Starts a recording to `path` (UTF-8); a running one is finished first.
    // `audio` is completed and receives the format the microphone delivers.
    HRESULT Start(int audioDevice, const BITMAPINFOHEADER& video, int fps, int kbps, WAVEFORMATEX& audio,
                  const std::string& path);
    // Ends the stream so the file is finished, stops the timer thread and drops
    // the graph.
    void Close();

    // The running recording's frame source; null when none runs.
    CxDataSourceFilter* DataSource() { return m_source.get(); }

private:
    std::unique_ptr<CxDataSourceFilter> m_source;
    bool m_running = false;
    int m_fps = 0;
    int m_kbps = 0;
};
