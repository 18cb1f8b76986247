// CxGraph: the graph chores shared by the capture, render and record engines.
#include "media/video/CxGraph.h"

#include "media/common/MediaLog.h"

using platform::media::CGraphDevice;
using platform::media::GraphDeviceKind;
using platform::media::GraphFrame;

namespace {

void LogGraphLine(const std::string& line)
{
    // Passed as an argument, never as the format, so a percent sign in a graph message is printed
    // as it stands.
    WriteMediaLog("%s", line.c_str());
}

} // namespace

CxGraph::CxGraph() : m_graph(&LogGraphLine) {}

CxGraph::~CxGraph()
{
    // Members die in reverse order, so the video window would go before the graph whose frame
    // callback holds its address; the graph is dropped first.
    Release();
}

HRESULT CxGraph::CreateGraphBuilder()
{
    if (!m_graph.Build("lensio")) {
        WriteMediaLog("CxGraph::CreateGraphBuilder failed hr = %x\r\n", static_cast<unsigned>(E_FAIL));
        return E_FAIL;
    }
    return S_OK;
}

void CxGraph::Release()
{
    m_graph.Release();
}

HRESULT CxGraph::FindFilter(GraphDeviceKind kind, int index, CGraphDevice* device, std::string* name)
{
    // Enumerated afresh on each call: an index taken from an earlier listing can mean another
    // device once one has come or gone.
    std::vector<CGraphDevice> devices = platform::media::EnumerateGraphDevices(kind);
    if (index < 0 || static_cast<size_t>(index) >= devices.size()) {
        WriteMediaLog("Err: CxGraph::FindFilter( %d of %zu ) no such device\r\n", index, devices.size());
        return E_FAIL;
    }
    const CGraphDevice& found = devices[static_cast<size_t>(index)];
    WriteMediaLog("CxGraph::FindFilter( \"%s\" )", found.Name().c_str());
    // Either output may be null, and both are written only on success. The device is copied
    // because the list ends with this call.
    if (device)
        *device = found;
    if (name)
        *name = found.Name();
    return S_OK;
}

int CxGraph::AddFilter(const std::string& factory, const std::string& name)
{
    int id = m_graph.Add(factory, name);
    if (id < 0)
        WriteMediaLog("Err: CxGraph::AddFilter %s (%s) failed\r\n", name.c_str(), factory.c_str());
    return id;
}

int CxGraph::AddFilter(const CGraphDevice& device, const std::string& name)
{
    int id = m_graph.AddSource(device, name);
    if (id < 0)
        WriteMediaLog("Err: CxGraph::AddFilter %s (\"%s\") failed\r\n", name.c_str(), device.Name().c_str());
    return id;
}

HRESULT CxGraph::ConnectFilters(int up, int down, const std::string& caps)
{
    if (!m_graph.IsBuilt())
        return E_INVALIDARG;
    // AddFilter returns -1 on failure; such an id stops here and never reaches Link.
    if (up < 0 || down < 0)
        return E_POINTER;
    return m_graph.Link(up, down, caps) ? S_OK : E_FAIL;
}

int CxGraph::CreateRenderer(bool bottomUp)
{
    int sink = AddFilter("appsink", "Video renderer");
    if (sink < 0)
        return -1;
    // The window shows the newest frame: nothing waits for a clock, and a
    // frame the window has not taken yet is replaced.
    m_graph.Set(sink, "sync", "false");
    // One slot, and with "drop" the older frame gives way, so a slow window costs frames and not
    // delay.
    m_graph.Set(sink, "max-buffers", "1");
    m_graph.Set(sink, "drop", "true");
    m_graph.Set(sink, "caps", "video/x-raw,format=BGRx");
    // The callback holds the window and not this object; whether a caller's window is attached can
    // therefore change while frames flow.
    platform::media::CGraphVideoWindow* window = &m_videoWindow;
    m_graph.OnFrame(sink, [window, bottomUp](const GraphFrame& frame) {
        window->PutFrame(frame.data, frame.width, frame.height, frame.stride, bottomUp);
    });
    return sink;
}

HRESULT CxGraph::ChangeScreen(HWND window)
{
    if (!m_graph.IsBuilt())
        return E_POINTER;
    if (!m_videoWindow.Attach(window)) {
        WriteMediaLog("Err: Query videowindow hr = %x\r\n", static_cast<unsigned>(E_FAIL));
        return E_FAIL;
    }
    return S_OK;
}
