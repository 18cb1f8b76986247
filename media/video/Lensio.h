// Lensio: camera capture to a frame callback, rendering of pushed frames into
// a window, and recording of pushed frames with a microphone to an ASF file.
// Loaded and driven by the audio/video manager; every function takes the
// handle its family's create function returned.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>

#define LENSIO_API __attribute__((visibility("default")))

using BYTE = uint8_t;

// A frame's format, as a Windows bitmap header lays it out.
struct BITMAPINFOHEADER
{
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // above 0: the last row comes first (bottom-up)
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0; // 0 (BI_RGB) or a four-character code
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

#pragma pack(push, 1)
// A PCM format, as a Windows wave format record lays it out (18 bytes).
struct WAVEFORMATEX
{
    uint16_t wFormatTag = 1;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};
#pragma pack(pop)

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kFourccI420 = 0x30323449; // 'I','4','2','0'
constexpr uint32_t kFourccYUY2 = 0x32595559; // 'Y','U','Y','2'

// Hands one captured frame to the caller on the library's streaming thread:
// sample time in seconds, the frame (bottom-up 32-bit RGB rows: B, G, R, x),
// its length in bytes, stream kind (always 1), the caller's user pointer,
// the frame's format (width, height, bit count 32), a second format (always
// null) and the capture handle. The frame belongs to the library and is only
// valid during the call; the result is ignored.
using VideoFrameCallback = long (*)(double sampleTime, BYTE* frame, long length, int streamKind, void* user,
                                    BITMAPINFOHEADER* format, void* secondFormat, void* capture);

extern "C" {

// Capture. Names are UTF-8 inside the library and wide here: each slot of
// `names` holds 128 wide characters, cut to 127 and a terminating zero; the
// array must have a slot for every device. Results: the number of devices;
// -1 for a bad handle or no array.
LENSIO_API void* VideoCapture_Create();
LENSIO_API int VideoCapture_GetDevs(void* handle, wchar_t (*names)[128]);
// 1 running; -2 failure (no such device, size or fps out of range, graph
// refused); -1 bad handle. fps must lie in 1..1000. `window` may be null.
LENSIO_API int VideoCapture_Start(void* handle, int device, int width, int height, int fps, HWND window,
                                  VideoFrameCallback callback, void* user);
// Delivery to the callback on (on > 0) or off; 1, or -1 for a bad handle.
LENSIO_API int VideoCapture_SetState(void* handle, int on);
// The camera's own picture in `window`, without callback: 1, or -1.
LENSIO_API int VideoCapture_Preview(void* handle, int device, HWND window);
// The camera's controls in a small modal window; 1 once it is closed, or -1.
LENSIO_API int VideoCapture_ShowPropertyPage(void* handle, int device);
// Moves the video into `window` (null hides it); works on a capture or a
// render handle. 1, a negative failure code, or -1 for a bad handle.
LENSIO_API int VideoCapture_ChangeScreen(void* handle, HWND window);
// Stops, frees and nulls the caller's handle; a null handle is left alone.
LENSIO_API void VideoCapture_Destroy(void*& handle);

// Render. Start: 1 running; 0 failure (format not 32-bit RGB or even-sized
// I420) or bad handle. Draw: 1 delivered; 0 for a bad handle, a frame of
// another format, or sizes/strides that do not hold the frame. 32-bit frames
// are bottom-up (top-down with `flip`), rows strides[0] bytes apart (0: width
// x 4); I420 planes are top-down (bottom-up with `flip`), each at its stride.
LENSIO_API void* VideoRender_Create();
LENSIO_API int VideoRender_Start(void* handle, BITMAPINFOHEADER& format, HWND window);
LENSIO_API int VideoRender_Draw(void* handle, BYTE* packed, BYTE* y, BYTE* u, BYTE* v, int strides[3],
                                int packedLength, int width, int height, int bitCount, int flip);
LENSIO_API int VideoRender_ChangeScreen(void* handle, HWND window);
LENSIO_API void VideoRender_Destroy(void*& handle);

// Recorder. Start: 1 recording; -100 failure or bad handle. The audio format
// is completed and receives the format the microphone delivers. `path` is the
// output file (wide). PutContent: the packed length; -100 when the frame does
// not match the recording's format; -1 for a bad handle or no recording.
LENSIO_API void* Recorder_Create();
LENSIO_API int Recorder_Start(void* handle, int audioDevice, BITMAPINFOHEADER& video, int fps, int kbps,
                              WAVEFORMATEX& audio, wchar_t* path);
LENSIO_API int Recorder_PutContent(void* handle, BYTE* packed, BYTE* y, BYTE* u, BYTE* v, int strides[3],
                                   int packedLength, int width, int height, int bitCount, DWORD time, int flip);
LENSIO_API void Recorder_Destroy(void*& handle);

} // extern "C"
