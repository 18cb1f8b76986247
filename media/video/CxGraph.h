// CxGraph: the base of Lensio's three engines. It owns one media graph and the
// engine's video window, and offers the chores they share: making and
// dropping the graph, finding a device by index, linking elements, making the
// renderer end and placing the video inside a caller's window.
#pragma once

#include "platform/WinTypes.h"
#include "platform/media/GraphDevices.h"
#include "platform/media/GraphPipeline.h"
#include "platform/media/GraphVideoWindow.h"

#include <cstdint>
#include <string>

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

class CxGraph
{
public:
    CxGraph();
    virtual ~CxGraph();
    CxGraph(const CxGraph&) = delete;
    CxGraph& operator=(const CxGraph&) = delete;

    // Drops a previous graph and makes an empty one.
    HRESULT CreateGraphBuilder();
    void Release();

    // The device at `index` (from 0) of a kind, from the one enumeration that
    // also lists the names; E_FAIL (logged) when there is none.
    HRESULT FindFilter(platform::media::GraphDeviceKind kind, int index, platform::media::CGraphDevice* device,
                       std::string* name);
    // Adds an element; -1 (logged) when it cannot be made.
    int AddFilter(const std::string& factory, const std::string& name);
    int AddFilter(const platform::media::CGraphDevice& device, const std::string& name);
    HRESULT ConnectFilters(int up, int down, const std::string& caps = std::string());
    // The renderer end: an app sink whose frames (32-bit, top row first
    // unless `bottomUp`) go to the video window.
    int CreateRenderer(bool bottomUp);

    // Shows the video inside `window`, or hides it when the window is null.
    // E_POINTER without a graph; E_FAIL when the window is no window of this
    // (the UI) thread.
    HRESULT ChangeScreen(HWND window);

    platform::media::CGraphPipeline& Graph() { return m_graph; }
    platform::media::CGraphVideoWindow& VideoWindow() { return m_videoWindow; }

private:
    platform::media::CGraphPipeline m_graph;
    platform::media::CGraphVideoWindow m_videoWindow;
};
