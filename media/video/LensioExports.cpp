// The exported functions of Lensio. Every handle is checked against the
// objects this library made and still holds, so a null, freed or foreign
// handle is answered with the family's failure code; no exception leaves.
#include "media/video/Lensio.h"

#include "media/common/MediaLog.h"
#include "media/video/CxRecorder.h"
#include "media/video/CxVideoCapture.h"
#include "media/video/CxVideoRender.h"
#include "media/video/LensioApp.h"
#include "platform/media/GraphText.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <new>

namespace {

// Turns opaque C handles back into engine objects and turns each engine's HRESULT into the small
// integers the callers expect. A create function registers its object in one table shared by the
// three families. Later calls look the handle up there by address and family before touching the
// object, and the destroy functions take it out of the table before deleting it. Each export first
// makes sure the library object is started, so the log is opened before anything here writes to
// it.
enum class Family { kCapture, kRender, kRecorder };

// Guards the table only, not the objects in it. It is held for a lookup or a change and released
// before an engine is called, so a slow call on one handle does not hold up the others.
std::mutex g_handlesLock;
// Callers must hold g_handlesLock while they use the returned map. As a function-local static, it
// is built on first use.
std::map<void*, std::pair<Family, CxGraph*>>& Handles()
{
    static std::map<void*, std::pair<Family, CxGraph*>> handles;
    return handles;
}

// The object's address is both the key and the handle. The value keeps it as a CxGraph pointer, so
// that Find can cast down to the real class, which a bare void pointer would not allow properly.
void* Register(CxGraph* object, Family family)
{
    std::lock_guard guard(g_handlesLock);
    Handles()[object] = {family, object};
    return object;
}

template <typename T>
T* Find(void* handle, Family family, const char* function)
{
    {
        std::lock_guard guard(g_handlesLock);
        auto it = Handles().find(handle);
        // The handle is only compared as a key here, so a stale or foreign value is never
        // dereferenced. The family test is what makes the cast valid: a recorder handle given to a
        // render call yields null.
        if (handle && it != Handles().end() && it->second.first == family)
            return static_cast<T*>(it->second.second);
    }
    WriteMediaLog("Err: %s invalid pointer = %p\r\n", function, handle);
    return nullptr;
}

// Removes the handle from the table; the caller deletes the object.
template <typename T>
T* Unregister(void*& handle, Family family)
{
    std::lock_guard guard(g_handlesLock);
    auto it = Handles().find(handle);
    // On a mismatch the caller's variable stays as it was; it is nulled only when the object is
    // really handed over for deletion.
    if (!handle || it == Handles().end() || it->second.first != family)
        return nullptr;
    auto* object = static_cast<T*>(it->second.second);
    // Lookup and removal happen under one lock, so of two destroy calls on the same handle only
    // one gets the object to delete.
    Handles().erase(it);
    handle = nullptr;
    return object;
}

// Serves both capture and render handles, so it cannot use Find, which accepts a single family.
// Recorder handles are refused like unknown ones.
int ChangeScreen(void* handle, HWND window, const char* function)
{
    Family family = Family::kCapture;
    CxGraph* object = nullptr;
    {
        std::lock_guard guard(g_handlesLock);
        auto it = Handles().find(handle);
        if (handle && it != Handles().end() && it->second.first != Family::kRecorder) {
            family = it->second.first;
            object = it->second.second;
        }
    }
    if (!object) {
        WriteMediaLog("Err: %s invalid pointer = %p\r\n", function, handle);
        return -1;
    }
    // A render object takes its own lock here, which keeps the window change from overlapping a
    // Start or Draw on another thread.
    HRESULT hr = family == Family::kRender ? static_cast<CxVideoRender*>(object)->ChangeScreenLocked(window)
                                           : object->ChangeScreen(window);
    // A failing HRESULT is negative and passes through unchanged; any success code, such as S_OK
    // (0), becomes 1.
    return FAILED(hr) ? hr : 1;
}

// Runs one export's body; an exception is logged and answered with `failure`.
template <typename Fn>
int Guarded(const char* function, int failure, Fn fn)
{
    try {
        return fn();
    } catch (const std::exception& e) {
        WriteMediaLog("Err: %s: %s\r\n", function, e.what());
    } catch (...) {
        WriteMediaLog("Err: %s failed\r\n", function);
    }
    // Reached only after an exception; a failure that fn reports by its return value has already
    // gone back unchanged.
    return failure;
}

} // namespace

extern "C" {

void* VideoCapture_Create()
{
    CLensioApp::Instance().EnsureStarted();
    // The nothrow form gives null when memory runs out, and the caller then receives a null
    // handle.
    auto* object = new (std::nothrow) CxVideoCapture;
    return object ? Register(object, Family::kCapture) : nullptr;
}

int VideoCapture_GetDevs(void* handle, wchar_t (*names)[128])
{
    CLensioApp::Instance().EnsureStarted();
    return Guarded("VideoCapture_GetDevs", -1, [&]() -> int {
        // The object itself is not used: the call needs a valid capture handle, but the device
        // list does not depend on which one.
        if (!Find<CxVideoCapture>(handle, Family::kCapture, "VideoCapture_GetDevs"))
            return -1;
        if (!names) {
            WriteMediaLog("Err: VideoCapture_GetDevs no name array\r\n");
            return -1;
        }
        std::vector<std::string> list;
        int count = GetDevice(list);
        for (size_t i = 0; i < list.size(); ++i) {
            std::wstring wide = platform::media::Utf8ToWideText(list[i]);
            // A 200-character name gives n = 127, so the terminator lands in the slot's last
            // element, index 127. It is written by hand because wstring::copy adds none.
            size_t n = std::min<size_t>(wide.size(), 127);
            wide.copy(names[i], n);
            names[i][n] = L'\0';
        }
        return count;
    });
}

int VideoCapture_Start(void* handle, int device, int width, int height, int fps, HWND window,
                       VideoFrameCallback callback, void* user)
{
    CLensioApp::Instance().EnsureStarted();
    return Guarded("VideoCapture_Start", -2, [&]() -> int {
        auto* capture = Find<CxVideoCapture>(handle, Family::kCapture, "VideoCapture_Start");
        if (!capture)
            return -1;
        // A failed start gives -2, which lets the caller tell it from the -1 for a bad handle.
        return FAILED(capture->Create(device, width, height, fps, callback, user, window)) ? -2 : 1;
    });
}

int VideoCapture_SetState(void* handle, int on)
{
    CLensioApp::Instance().EnsureStarted();
    auto* capture = Find<CxVideoCapture>(handle, Family::kCapture, "VideoCapture_SetState");
    if (!capture)
        return -1;
    // Zero and negative values both switch delivery off. The flag is atomic, so it can change
    // while the streaming thread runs.
    capture->SetDelivery(on > 0);
    return 1;
}

int VideoCapture_Preview(void* handle, int device, HWND window)
{
    CLensioApp::Instance().EnsureStarted();
    return Guarded("VideoCapture_Preview", -1, [&]() -> int {
        auto* capture = Find<CxVideoCapture>(handle, Family::kCapture, "VideoCapture_Preview");
        if (!capture)
            return -1;
        return FAILED(capture->Preview(device, window)) ? -1 : 1;
    });
}

int VideoCapture_ShowPropertyPage(void* handle, int device)
{
    CLensioApp::Instance().EnsureStarted();
    return Guarded("VideoCapture_ShowPropertyPage", -1, [&]() -> int {
        auto* capture = Find<CxVideoCapture>(handle, Family::kCapture, "VideoCapture_ShowPropertyPage");
        if (!capture)
            return -1;
        return FAILED(capture->ShowPropertyPage(device)) ? -1 : 1;
    });
}

int VideoCapture_ChangeScreen(void* handle, HWND window)
{
    CLensioApp::Instance().EnsureStarted();
    return Guarded("VideoCapture_ChangeScreen", -1,
                                         [&]() -> int { return ChangeScreen(handle, window, "VideoCapture_ChangeScreen"); });
}

void VideoCapture_Destroy(void*& handle)
{
    CLensioApp::Instance().EnsureStarted();
    Guarded("VideoCapture_Destroy", 0, [&]() -> int {
        // The handle leaves the table before the destructor runs, so no new call can find a
        // half-destroyed object. A refused handle gives null, and deleting null does nothing.
        delete Unregister<CxVideoCapture>(handle, Family::kCapture); // closes first
        return 0;
    });
}

void* VideoRender_Create()
{
    CLensioApp::Instance().EnsureStarted();
    auto* object = new (std::nothrow) CxVideoRender;
    return object ? Register(object, Family::kRender) : nullptr;
}

int VideoRender_Start(void* handle, BITMAPINFOHEADER& format, HWND window)
{
    CLensioApp::Instance().EnsureStarted();
    return Guarded("VideoRender_Start", 0, [&]() -> int {
        auto* render = Find<CxVideoRender>(handle, Family::kRender, "VideoRender_Start");
        if (!render)
            return 0;
        return FAILED(render->Start(format, window)) ? 0 : 1;
    });
}

int VideoRender_Draw(void* handle, BYTE* packed, BYTE* y, BYTE* u, BYTE* v, int strides[3], int packedLength,
                     int width, int height, int bitCount, int flip)
{
    CLensioApp::Instance().EnsureStarted();
    return Guarded("VideoRender_Draw", 0, [&]() -> int {
        auto* render = Find<CxVideoRender>(handle, Family::kRender, "VideoRender_Draw");
        if (!render)
            return 0;
        // The different failure codes of Draw, for a render not started, another format or bad
        // strides, all come back as 0.
        return FAILED(render->Draw(packed, y, u, v, strides, packedLength, width, height, bitCount, flip != 0)) ? 0 : 1;
    });
}

int VideoRender_ChangeScreen(void* handle, HWND window)
{
    CLensioApp::Instance().EnsureStarted();
    return Guarded("VideoRender_ChangeScreen", -1,
                                         [&]() -> int { return ChangeScreen(handle, window, "VideoRender_ChangeScreen"); });
}

void VideoRender_Destroy(void*& handle)
{
    CLensioApp::Instance().EnsureStarted();
    Guarded("VideoRender_Destroy", 0, [&]() -> int {
        // The destructor calls Close, so a graph that is still running is released here.
        delete Unregister<CxVideoRender>(handle, Family::kRender);
        return 0;
    });
}

void* Recorder_Create()
{
    CLensioApp::Instance().EnsureStarted();
    auto* object = new (std::nothrow) CxRecorder;
    return object ? Register(object, Family::kRecorder) : nullptr;
}

int Recorder_Start(void* handle, int audioDevice, BITMAPINFOHEADER& video, int fps, int kbps, WAVEFORMATEX& audio,
                   wchar_t* path)
{
    CLensioApp::Instance().EnsureStarted();
    return Guarded("Recorder_Start", -100, [&]() -> int {
        auto* recorder = Find<CxRecorder>(handle, Family::kRecorder, "Recorder_Start");
        if (!recorder)
            return -100;
        // Tested before the conversion to UTF-8, which needs a terminated string to read.
        if (!path || !*path) {
            WriteMediaLog("Err: Recorder_Start no output path\r\n");
            return -100;
        }
        std::string file = platform::media::WideToUtf8Text(path);
        return FAILED(recorder->Start(audioDevice, video, fps, kbps, audio, file)) ? -100 : 1;
    });
}

int Recorder_PutContent(void* handle, BYTE* packed, BYTE* y, BYTE* u, BYTE* v, int strides[3], int packedLength,
                        int width, int height, int bitCount, DWORD time, int flip)
{
    CLensioApp::Instance().EnsureStarted();
    return Guarded("Recorder_PutContent", -100, [&]() -> int {
        auto* recorder = Find<CxRecorder>(handle, Family::kRecorder, "Recorder_PutContent");
        // A recorder without a data source is answered like a bad handle, and the test must come
        // before PutData is called through that pointer.
        if (!recorder || !recorder->DataSource())
            return -1;
        HRESULT hr = recorder->DataSource()->PutData(packed, y, u, v, strides, packedLength, width, height, bitCount,
                                                     time, flip != 0);
        // Success returns the caller's own packedLength, not a count of bytes taken by PutData.
        return FAILED(hr) ? -100 : packedLength;
    });
}

void Recorder_Destroy(void*& handle)
{
    CLensioApp::Instance().EnsureStarted();
    Guarded("Recorder_Destroy", 0, [&]() -> int {
        delete Unregister<CxRecorder>(handle, Family::kRecorder);
        return 0;
    });
}

} // extern "C"
