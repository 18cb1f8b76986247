// A stand-in libLensio.so with the video library's capture exports, for
// Sonvia's tests: it records every call as a line of text, lists twelve
// cameras (the first with a 200-character name) and hands one frame of the
// requested size to the callback when a capture starts.
#include "media/video/Lensio.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

// Hands out Capture objects as opaque handles and checks the one passed to a capture export first,
// so a call on a bad handle returns early and leaves no line. Calls that act on a capture append
// to one shared log under g_lock, which a test empties through FakeLensio_TakeCalls. No thread is
// started: frames reach the callback inside the start call itself.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

using Header = BITMAPINFOHEADER;
using FrameCallback = VideoFrameCallback;

std::mutex g_lock;
std::string g_calls;

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The text and its newline go in under one lock, so lines from two threads cannot mix. A line
    // over 255 characters has already been cut by vsnprintf.
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls += line;
    g_calls += '\n';
}

struct Capture
{
    int magic = 0x4C454E53;
};

bool Valid(void* h)
{
    return h && static_cast<Capture*>(h)->magic == 0x4C454E53;
}

constexpr int kCameras = 12;

} // namespace

// What the tests read: the calls so far, then forgets them.
FAKE_API const char* FakeLensio_TakeCalls()
{
    static std::string taken;
    std::lock_guard<std::mutex> lock(g_lock);
    // The swap puts the text of the previous call into g_calls, so the clear must follow it. The
    // static string keeps the returned pointer good until the next call.
    taken.swap(g_calls);
    g_calls.clear();
    return taken.c_str();
}

FAKE_API void* VideoCapture_Create()
{
    return new Capture;
}

FAKE_API int VideoCapture_GetDevs(void* h, wchar_t (*names)[128])
{
    if (!Valid(h) || !names)
        return -1;
    for (int i = 0; i < kCameras; ++i) {
        std::wstring name = i == 0 ? std::wstring(200, L'x') : L"Camera " + std::to_wstring(i);
        // Leaves room for the terminator, which copy does not write: the 200-character name
        // becomes 127 characters and a null at index 127.
        size_t n = std::min<size_t>(name.size(), 127);
        name.copy(names[i], n);
        names[i][n] = L'\0';
    }
    return kCameras;
}

FAKE_API int VideoCapture_Start(void* h, int device, int width, int height, int fps, HWND window,
    FrameCallback callback, void* user)
{
    if (!Valid(h))
        return -1;
    // Recorded before the device check, so a start refused with -2 still leaves its line.
    Record("start %d %dx%d %d %p", device, width, height, fps, static_cast<void*>(window));
    if (device >= kCameras)
        return -2;
    Header format;
    format.biWidth = width;
    format.biHeight = height;
    std::string frame(static_cast<size_t>(width) * height * 4, '\0');
    // Calls back twice, at times 0 and 0.04, with the same pixels; a null callback skips this and
    // the start still returns 1. The frame and format are locals, so a callback must copy what it
    // keeps.
    for (int i = 0; i < 2 && callback; ++i)
        callback(0.04 * i, reinterpret_cast<uint8_t*>(frame.data()), static_cast<long>(frame.size()), 1, user,
            &format, nullptr, h);
    return 1;
}

FAKE_API int VideoCapture_SetState(void* h, int on)
{
    if (!Valid(h))
        return -1;
    Record("state %d", on);
    return 1;
}

FAKE_API int VideoCapture_Preview(void* h, int device, HWND window)
{
    if (!Valid(h))
        return -1;
    Record("preview %d %p", device, static_cast<void*>(window));
    // A missing camera gives the same -1 as a bad handle, but only after its line is recorded.
    return device < kCameras ? 1 : -1;
}

FAKE_API int VideoCapture_ShowPropertyPage(void* h, int device)
{
    if (!Valid(h))
        return -1;
    Record("page %d", device);
    return device < kCameras ? 1 : -1;
}

FAKE_API int VideoCapture_ChangeScreen(void* h, HWND window)
{
    if (!Valid(h))
        return -1;
    Record("screen %p", static_cast<void*>(window));
    return 1;
}

FAKE_API void VideoCapture_Destroy(void*& h)
{
    if (!Valid(h))
        return;
    Record("destroy");
    delete static_cast<Capture*>(h);
    // Clears the caller's own variable through the reference, so destroying it again records
    // nothing.
    h = nullptr;
}

// The render and recorder families are exported for completeness; Sonvia does
// not call them yet.
FAKE_API void* VideoRender_Create() { return nullptr; }
FAKE_API int VideoRender_Start(void*, BITMAPINFOHEADER&, HWND) { return 0; }
FAKE_API int VideoRender_Draw(void*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int*, int, int, int, int, int) { return 0; }
FAKE_API int VideoRender_ChangeScreen(void*, HWND) { return -1; }
FAKE_API void VideoRender_Destroy(void*&) {}
// A null handle and fixed results: nothing of this family reaches the call log.
FAKE_API void* Recorder_Create() { return nullptr; }
FAKE_API int Recorder_Start(void*, int, BITMAPINFOHEADER&, int, int, WAVEFORMATEX&, wchar_t*) { return -100; }
FAKE_API int Recorder_PutContent(void*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int*, int, int, int, int, DWORD, int) { return -1; }
FAKE_API void Recorder_Destroy(void*&) {}
