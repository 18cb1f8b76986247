// CxVideoCapture: the camera engine. It lists the cameras, runs a graph from a
// chosen camera that hands bottom-up 32-bit RGB frames of the asked size and
// rate to the caller's VideoFrameCallback on the streaming thread, shows the
// picture in a caller's window, runs a plain preview, and shows the camera's
// controls.
#pragma once

#include "media/video/CxGraph.h"
#include "media/video/Lensio.h"

#include <atomic>
#include <string>
#include <vector>

// Fills `names` (UTF-8) with the cameras' names; returns their number. The
// same enumeration opens the device at an index, so the indices agree.
int GetDevice(std::vector<std::string>& names);

class CxVideoCapture : public CxGraph
{
public:
    static constexpr int kMaxSide = 4096;
    static constexpr int kMaxFps = 1000;

    CxVideoCapture() = default;
    ~CxVideoCapture() override;

    // Builds and runs the capture graph. E_INVALIDARG for a size outside
    // 1..kMaxSide or fps outside 1..kMaxFps; E_FAIL for a missing device.
    HRESULT Create(int device, int width, int height, int fps, VideoFrameCallback callback, void* user, HWND window);
    // Camera to window without callback, at the camera's own format.
    HRESULT Preview(int device, HWND window);
    // The camera's controls in a small modal window (UI thread).
    HRESULT ShowPropertyPage(int device);
    // Stops the graph and joins its streaming threads before anything the
    // callback uses is cleared.
    void Close();

    void SetDelivery(bool on) { m_delivery.store(on); }

    // The header handed to the callback (the delivered size, 32 bits).
    const BITMAPINFOHEADER& CallbackFormat() const { return m_header; }

private:
    void OnFrame(const platform::media::GraphFrame& frame);

    VideoFrameCallback m_callback = nullptr;
    void* m_user = nullptr;
    std::atomic<bool> m_delivery{true};
    BITMAPINFOHEADER m_header{};
    int m_fps = 0;
    int m_device = -1;
};
