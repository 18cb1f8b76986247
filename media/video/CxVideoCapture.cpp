// CxVideoCapture: camera graph, frame callback, preview and controls.
#include "media/video/CxVideoCapture.h"

#include "media/common/MediaLog.h"
#include "platform/media/GraphPropertyWindow.h"

using platform::media::CGraphDevice;
using platform::media::GraphDeviceKind;
using platform::media::GraphFrame;
using platform::media::GraphState;

namespace {

// Milliseconds passed to SetState when Create and Preview start a camera graph; the recorder
// passes 0 there so as not to wait.
constexpr int kStartWaitMs = 3000;

} // namespace

int GetDevice(std::vector<std::string>& names)
{
    names.clear();
    // The same enumeration that FindFilter uses, so a name's position in the list is the index
    // Create, Preview and ShowPropertyPage take, as long as no camera comes or goes.
    std::vector<CGraphDevice> devices = platform::media::EnumerateGraphDevices(GraphDeviceKind::kCamera);
    for (const CGraphDevice& device : devices) {
        WriteMediaLog("GetDevice: index = %zu, name = %s\r\n", names.size(), device.Name().c_str());
        names.push_back(device.Name());
    }
    return static_cast<int>(names.size());
}

CxVideoCapture::~CxVideoCapture()
{
    // The frame callback captures this object, so the graph must end while the fields OnFrame
    // reads still exist; the base destructor would release it only after they are gone.
    Close();
}

HRESULT CxVideoCapture::Create(int device, int width, int height, int fps, VideoFrameCallback callback, void* user,
                               HWND window)
{
    // Comes before the checks, so even a refused format ends the running capture. It also resets
    // m_fps and m_device, which is why they are set after it.
    Close();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || fps <= 0 || fps > kMaxFps) {
        WriteMediaLog("Err: capture format %dx%d at %d fps refused\r\n", width, height, fps);
        return E_INVALIDARG;
    }
    m_fps = fps;
    m_device = device;

    // When a later step fails, the partly built graph stays until the next Close, which Create,
    // Preview and the destructor each run first.
    HRESULT hr = CreateGraphBuilder();
    if (FAILED(hr))
        return hr;
    CGraphDevice camera;
    hr = FindFilter(GraphDeviceKind::kCamera, device, &camera, nullptr);
    if (FAILED(hr)) {
        WriteMediaLog("Err: find dev = %d, hr = %x\r\r", device, static_cast<unsigned>(hr));
        return hr;
    }
    int source = AddFilter(camera, "Video Cap");
    if (source < 0) {
        WriteMediaLog("Err: Add VideoCap hr = %x\r\n", static_cast<unsigned>(E_FAIL));
        return E_FAIL;
    }
    // Rate first so dropped frames cost nothing, then size, then 32-bit RGB,
    // turned bottom-up as the callback's contract has it.
    int rate = AddFilter("videorate", "rate");
    int scale = AddFilter("videoscale", "scale");
    int convert = AddFilter("videoconvert", "convert");
    int flip = AddFilter("videoflip", "bottom-up");
    int grabber = AddFilter("appsink", "Sample Grabber");
    // Tested together before any id is used; AddFilter has already logged which element failed.
    if (rate < 0 || scale < 0 || convert < 0 || flip < 0 || grabber < 0) {
        WriteMediaLog("Err: sampegrabber hr = %x\r\n", static_cast<unsigned>(E_FAIL));
        return E_FAIL;
    }
    // Frames above the asked rate are dropped as they come; none is held back
    // to be doubled, which would delay every frame by one camera period.
    Graph().Set(rate, "drop-only", "true");
    // The bottom row comes first from here on, which is what the positive biHeight in the header
    // and the true given to PutFrame in OnFrame both state.
    Graph().Set(flip, "method", "vertical-flip");
    Graph().Set(grabber, "sync", "false");
    // At most two frames wait; with "drop" the oldest is discarded, so a slow callback loses
    // frames instead of holding up the camera.
    Graph().Set(grabber, "max-buffers", "2");
    Graph().Set(grabber, "drop", "true");
    // For 640x480 at 15 fps this asks for width=640, height=480 and framerate=15/1. It is set on
    // the link after the converter, so the rate, scale and convert elements before it must
    // together produce that format.
    std::string caps = "video/x-raw,format=BGRx,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
                       ",framerate=" + std::to_string(fps) + "/1,pixel-aspect-ratio=1/1";
    // The chain stops at the first link that fails, and hr keeps that link's result for the log
    // and the caller.
    if (FAILED(hr = ConnectFilters(source, rate)) || FAILED(hr = ConnectFilters(rate, scale)) ||
        FAILED(hr = ConnectFilters(scale, convert)) || FAILED(hr = ConnectFilters(convert, flip, caps)) ||
        FAILED(hr = ConnectFilters(flip, grabber))) {
        WriteMediaLog("Err: Connect videocap to sample grabber failed hr = %x\r\n", static_cast<unsigned>(hr));
        return hr;
    }

    // Callback, user pointer and header are filled in before the graph plays, because OnFrame
    // reads them on a streaming thread without a lock.
    m_callback = callback;
    m_user = user;
    m_delivery.store(true);
    m_header = BITMAPINFOHEADER{};
    // The callback gets a header with biSize and biPlanes at 0, so a receiver cannot take the
    // structure's size from it.
    m_header.biSize = 0;
    m_header.biPlanes = 0;
    m_header.biWidth = width;
    m_header.biHeight = height;
    m_header.biBitCount = 32;
    Graph().OnFrame(grabber, [this](const GraphFrame& frame) { OnFrame(frame); });

    // A null window is no error here: capture runs without display, and a later ChangeScreen can
    // still attach one.
    if (window && FAILED(hr = ChangeScreen(window))) {
        WriteMediaLog("Err: change screen hr = %x\r\n", static_cast<unsigned>(hr));
        WriteMediaLog("Err: Create video renderer hr = %x\r\n", static_cast<unsigned>(hr));
        return hr;
    }
    if (Graph().SetState(GraphState::kPlaying, kStartWaitMs) < 0) {
        WriteMediaLog("Err: capture run failed hr = %x\r\n", static_cast<unsigned>(E_FAIL));
        return E_FAIL;
    }
    WriteMediaLog("Info: capture dev = %d, %dx%d at %d fps\r\n", device, width, height, fps);
    return S_OK;
}

void CxVideoCapture::OnFrame(const GraphFrame& frame)
{
    // An empty frame is neither shown nor handed to the callback.
    if (frame.size == 0)
        return;
    // Shown when a window is attached, now or later through ChangeScreen.
    VideoWindow().PutFrame(frame.data, frame.width, frame.height, frame.stride, true);
    // m_delivery holds back only the callback; the window above has already received the frame.
    if (!m_callback || !m_delivery.load())
        return;
    // Nanoseconds become seconds: 1500000000 gives 1.5. A negative time stamp is passed on as 0.
    double sampleTime = frame.ptsNs >= 0 ? static_cast<double>(frame.ptsNs) / 1e9 : 0.0;
    // The delivered size is the asked one; the header says so per frame.
    m_header.biWidth = frame.width;
    m_header.biHeight = frame.height;
    // The cast only fits the callback's parameter type. The header is the one member reused for
    // every frame, so a receiver that keeps it must copy it.
    m_callback(sampleTime, const_cast<BYTE*>(frame.data), static_cast<long>(frame.size), 1, m_user, &m_header,
               nullptr, this);
}

HRESULT CxVideoCapture::Preview(int device, HWND window)
{
    // A running capture ends here, and its callback is cleared with it; a preview delivers frames
    // to the window alone.
    Close();
    HRESULT hr = CreateGraphBuilder();
    if (FAILED(hr))
        return hr;
    CGraphDevice camera;
    if (FAILED(FindFilter(GraphDeviceKind::kCamera, device, &camera, nullptr))) {
        WriteMediaLog("Err: find dev = %d, hr = %x\r\r", device, static_cast<unsigned>(E_FAIL));
        return E_FAIL;
    }
    int source = AddFilter(camera, "Video Cap");
    if (source < 0) {
        WriteMediaLog("Err: Add VideoCap hr = %x\r\n", static_cast<unsigned>(E_FAIL));
        return E_FAIL;
    }
    int convert = AddFilter("videoconvert", "convert");
    // False because this chain has no flip element: rows arrive top first, unlike in Create.
    int renderer = CreateRenderer(false);
    if (convert < 0 || renderer < 0) {
        WriteMediaLog("Err: Create video renderer failed = %x\r\n", static_cast<unsigned>(E_FAIL));
        return E_FAIL;
    }
    if (FAILED(hr = ConnectFilters(source, convert)) || FAILED(hr = ConnectFilters(convert, renderer))) {
        WriteMediaLog("Err: connect videocap to video render hr = %x\r\n", static_cast<unsigned>(hr));
        return hr;
    }
    if (FAILED(hr = ChangeScreen(window))) {
        WriteMediaLog("Err: change screen hr = %x\r\n", static_cast<unsigned>(hr));
        return hr;
    }
    return Graph().SetState(GraphState::kPlaying, kStartWaitMs) < 0 ? E_FAIL : S_OK;
}

// Builds and closes no graph, so a capture that is running is left as it is.
HRESULT CxVideoCapture::ShowPropertyPage(int device)
{
    CGraphDevice camera;
    std::string name;
    if (FAILED(FindFilter(GraphDeviceKind::kCamera, device, &camera, &name))) {
        WriteMediaLog("Err: find dev = %d, hr = %x\r\r", device, static_cast<unsigned>(E_FAIL));
        return E_FAIL;
    }
    if (!platform::media::ShowDevicePropertyWindow(camera)) {
        WriteMediaLog("Err: property page of \"%s\" cannot open\r\n", name.c_str());
        return E_FAIL;
    }
    return S_OK;
}

void CxVideoCapture::Close()
{
    // NULL state joins the streaming threads, so the callback is not running
    // once the graph is gone.
    Release();
    // Detached after the graph is released, when no streaming thread can still put a frame into
    // the window.
    VideoWindow().Attach(nullptr);
    m_callback = nullptr;
    m_user = nullptr;
    m_delivery.store(true);
    m_header = BITMAPINFOHEADER{};
    m_fps = 0;
    // No device: 0 would be the first camera's index.
    m_device = -1;
}
