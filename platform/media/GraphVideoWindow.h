// The media graph's video window: a child window of the caller's window that
// shows the newest frame scaled to its client area, as a graph's renderer
// window would. Frames come from any thread; the window is made, moved and
// destroyed on the UI thread, where the caller's window lives.
//
// The window takes the owner's client size again with each frame, so an
// owner laid out or resized after the attach is filled from the next frame.
//
// Not done here: keeping the aspect ratio, overlays and full screen.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::media {

class CGraphVideoWindow
{
public:
    CGraphVideoWindow();
    // Detaches; the window itself goes on the UI thread.
    ~CGraphVideoWindow();
    CGraphVideoWindow(const CGraphVideoWindow&) = delete;
    CGraphVideoWindow& operator=(const CGraphVideoWindow&) = delete;

    // Shows the video inside `owner`, filling its client area, and detaches
    // from a previous owner; null only detaches. UI thread only: false when
    // `owner` is no window of this thread.
    bool Attach(HWND owner);
    // The video window's own handle, null while detached.
    HWND Handle() const;

    // Any thread: keeps a copy of one 32-bit frame (B, G, R, x bytes per pixel,
    // `stride` bytes a row; `bottomUp` when the last row comes first) and asks
    // the window to paint it. A frame larger both ways than the window's last
    // paint is kept at that size (each pixel the mean of the 2x2 source
    // pixels at its centre), so the paint needs no scaling. A frame replaced
    // before it was painted counts as dropped. While the window was hidden or
    // of no size at its last frame, frames are let go without being copied
    // or converted; a few a second ask whether it shows again, and its next
    // paint takes it back. False when detached or the frame is malformed.
    bool PutFrame(const uint8_t* data, int width, int height, int stride, bool bottomUp);
    // Any thread: the same for one I420 frame (a Y plane, then U and V planes
    // at half size both ways, each `strides` bytes a row; `bottomUp` when each
    // plane's last row comes first). The colours are converted (BT.601,
    // studio range) in the same pass that shrinks the frame to the window, so
    // a large picture is read once and only the window's pixels are written.
    bool PutI420(const uint8_t* y, const uint8_t* u, const uint8_t* v, const int strides[3], int width, int height,
                 bool bottomUp);

    uint64_t FramesShown() const;
    uint64_t FramesDropped() const;

    struct State;

private:
    // Sizes the kept frame (the window's last paint size when the frame is
    // larger both ways), has `fill` write it and asks for its paint.
    bool Put(int width, int height, const std::function<void(uint32_t* out, int outWidth, int outHeight, bool shrink)>& fill);

    std::shared_ptr<State> m_state;
};

} // namespace platform::media
