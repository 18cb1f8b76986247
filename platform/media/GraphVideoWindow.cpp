// The video window on the UI layer: a child CWindowWnd that paints the newest
// frame, fed from streaming threads through a locked buffer and one posted
// message per frame; I420 frames are converted on the way in.
#include "platform/media/GraphVideoWindow.h"

#include "platform/ui/UIRender.h"
#include "platform/ui/WindowApi.h"
#include "platform/ui/WindowWnd.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::media {

namespace {

constexpr UINT kFrameReady = WM_APP + 0x3A1;
constexpr UINT kDetach = WM_APP + 0x3A2;
constexpr UINT kCheckShown = WM_APP + 0x3A3;
constexpr int kMaxSide = 16384;
// A window nobody sees is asked whether it shows again once in this many
// frames; the frames between are let go unconverted.
constexpr int kUnseenCheckEvery = 8;

} // namespace

struct CGraphVideoWindow::State
{
    std::mutex lock;
    HWND hwnd = nullptr;         // the child window, null while detached
    std::vector<uint32_t> pixels; // opaque 0xFFRRGGBB, top row first
    int width = 0;
    int height = 0;
    int paintWidth = 0;          // the client size of the last paint, 0 before it
    int paintHeight = 0;
    bool pending = false;        // a frame waits for its paint
    bool unseen = false;         // hidden or of no size when a frame came
    int unseenFrames = 0;        // frames let go since the last check
    std::atomic<uint64_t> shown{0};
    std::atomic<uint64_t> dropped{0};
};

namespace {

// The child window; it deletes itself when the layer destroys it.
class CVideoChildWnd final : public CWindowWnd
{
public:
    explicit CVideoChildWnd(std::shared_ptr<CGraphVideoWindow::State> state) : m_state(std::move(state)) {}

    LPCTSTR GetWindowClassName() const override { return L"KiravoVideoWindow"; }

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_PAINT:
            Paint(reinterpret_cast<HDC>(wParam));
            return 0;
        case kFrameReady:
            FollowOwner();
            if (!Seen()) {
                // Not painted while it cannot be seen: later frames are let
                // go unconverted until it shows again.
                std::lock_guard guard(m_state->lock);
                m_state->unseen = true;
                m_state->pending = false;
                return 0;
            }
            InvalidateRect(m_hWnd, nullptr, FALSE);
            return 0;
        case kCheckShown:
            FollowOwner();
            if (Seen()) {
                std::lock_guard guard(m_state->lock);
                m_state->unseen = false;
            }
            return 0;
        case kDetach:
            DestroyWindow(m_hWnd);
            return 0;
        case WM_DESTROY: {
            std::lock_guard guard(m_state->lock);
            if (m_state->hwnd == m_hWnd)
                m_state->hwnd = nullptr;
            return 0;
        }
        default:
            return CWindowWnd::HandleMessage(msg, wParam, lParam);
        }
    }

    void OnFinalMessage(HWND) override { delete this; }

private:
    // The owner may have been laid out or resized since the attach (a
    // container sizes its window after the video went there): each frame
    // fills the owner's client area as it is now.
    void FollowOwner()
    {
        RECT owner{};
        RECT mine{};
        if (!GetClientRect(GetParent(m_hWnd), &owner) || !GetClientRect(m_hWnd, &mine))
            return;
        if (owner.right != mine.right || owner.bottom != mine.bottom)
            MoveWindow(m_hWnd, 0, 0, owner.right, owner.bottom, FALSE);
    }

    bool Seen() const
    {
        RECT client{};
        return IsWindowVisible(m_hWnd) && GetClientRect(m_hWnd, &client) && client.right > 0 && client.bottom > 0;
    }

    void Paint(HDC dc)
    {
        RECT client;
        GetClientRect(m_hWnd, &client);
        std::lock_guard guard(m_state->lock);
        m_state->unseen = false; // painted: it shows
        m_state->paintWidth = client.right - client.left;
        m_state->paintHeight = client.bottom - client.top;
        if (m_state->pixels.empty()) {
            DuiLib::CRenderEngine::DrawColor(dc, client, 0xFF000000);
            return;
        }
        if (DuiLib::CRenderEngine::DrawOpaquePixels(dc, client, m_state->pixels.data(), m_state->width,
                                                    m_state->height) &&
            m_state->pending) {
            m_state->pending = false;
            m_state->shown.fetch_add(1, std::memory_order_relaxed);
        }
    }

    std::shared_ptr<CGraphVideoWindow::State> m_state;
};

const uint32_t* SourceRow(const uint8_t* data, int height, int stride, bool bottomUp, int row)
{
    return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(bottomUp ? height - 1 - row : row) * stride);
}

// Rows top down, every pixel opaque.
void CopyFrame(const uint8_t* data, int width, int height, int stride, bool bottomUp, uint32_t* out)
{
    for (int y = 0; y < height; ++y) {
        uint32_t* dst = out + static_cast<size_t>(y) * width;
        memcpy(dst, SourceRow(data, height, stride, bottomUp, y), static_cast<size_t>(width) * 4);
        for (int x = 0; x < width; ++x)
            dst[x] |= 0xFF000000u;
    }
}

// The first of the two source lines (rows or columns) nearest the centre of
// each of `out` target lines over `in` source lines.
std::vector<int> SampleLines(int in, int out)
{
    std::vector<int> lines(static_cast<size_t>(out));
    for (int i = 0; i < out; ++i) {
        const int twiceCentre = static_cast<int>((2LL * i + 1) * in / out);
        lines[static_cast<size_t>(i)] = std::clamp((twiceCentre - 1) / 2, 0, in - 2);
    }
    return lines;
}

// Each target pixel is the mean of the 2x2 source pixels at its centre:
// four reads a pixel, whatever the source size.
void ShrinkFrame(const uint8_t* data, int width, int height, int stride, bool bottomUp, uint32_t* out, int outWidth,
                 int outHeight)
{
    const std::vector<int> rows = SampleLines(height, outHeight);
    const std::vector<int> columns = SampleLines(width, outWidth);
    for (int y = 0; y < outHeight; ++y) {
        const uint32_t* top = SourceRow(data, height, stride, bottomUp, rows[static_cast<size_t>(y)]);
        const uint32_t* bottom = SourceRow(data, height, stride, bottomUp, rows[static_cast<size_t>(y)] + 1);
        uint32_t* dst = out + static_cast<size_t>(y) * outWidth;
        for (int x = 0; x < outWidth; ++x) {
            const int c = columns[static_cast<size_t>(x)];
            const uint32_t p[4] = {top[c], top[c + 1], bottom[c], bottom[c + 1]};
            // Blue and red, then green, side by side in one word each.
            uint32_t br = 0;
            uint32_t g = 0;
            for (uint32_t v : p) {
                br += v & 0x00FF00FFu;
                g += v & 0x0000FF00u;
            }
            dst[x] = 0xFF000000u | ((br >> 2) & 0x00FF00FFu) | ((g >> 2) & 0x0000FF00u);
        }
    }
}

// One I420 frame as it lies in memory.
struct I420Planes
{
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int yStride;
    int uStride;
    int vStride;
    int width;
    int height;
    bool bottomUp;

    // Row `row` (top down as shown) of a plane `rows` high.
    size_t Row(int row, int rows) const { return static_cast<size_t>(bottomUp ? rows - 1 - row : row); }
    const uint8_t* YRow(int row) const { return y + Row(row, height) * yStride; }
    const uint8_t* URow(int row) const { return u + Row(row, (height + 1) / 2) * uStride; }
    const uint8_t* VRow(int row) const { return v + Row(row, (height + 1) / 2) * vStride; }
};

inline uint32_t Clamp8(int value)
{
    return static_cast<uint32_t>(std::clamp(value, 0, 255));
}

// BT.601 studio range (Y 16-235, U and V 16-240 around 128) to an opaque
// 0xFFRRGGBB pixel, in 8-bit fixed point; inlined, as it runs for every
// pixel shown.
[[gnu::always_inline]] inline uint32_t YuvPixel(int y, int u, int v)
{
    const int c = 298 * (y - 16) + 128;
    const int d = u - 128;
    const int e = v - 128;
    return 0xFF000000u | (Clamp8((c + 409 * e) >> 8) << 16) | (Clamp8((c - 100 * d - 208 * e) >> 8) << 8) |
           Clamp8((c + 516 * d) >> 8);
}

void ConvertI420(const I420Planes& in, uint32_t* out)
{
    for (int row = 0; row < in.height; ++row) {
        const uint8_t* y = in.YRow(row);
        const uint8_t* u = in.URow(row / 2);
        const uint8_t* v = in.VRow(row / 2);
        uint32_t* dst = out + static_cast<size_t>(row) * in.width;
        for (int x = 0; x < in.width; ++x)
            dst[x] = YuvPixel(y[x], u[x / 2], v[x / 2]);
    }
}

// The colours of one target row: Y, and U and V side by side in one word,
// each still the sum of four samples; every lane alike, so the compiler runs
// it over several pixels at once.
void ConvertRow(const uint16_t* __restrict ySums, const uint32_t* __restrict uvSums, uint32_t* __restrict out,
                int width)
{
    for (int x = 0; x < width; ++x) {
        const int y = (ySums[x] + 2) >> 2;
        const int u = static_cast<int>(((uvSums[x] & 0xFFFFu) + 2) >> 2);
        const int v = static_cast<int>(((uvSums[x] >> 16) + 2) >> 2);
        out[x] = YuvPixel(y, u, v);
    }
}

// Each target pixel from the 2x2 source pixels at its centre, as ShrinkFrame:
// the mean of their Y and of the colour samples under them. Row by row, the
// two source rows are added first and the neighbours next over whole rows (no
// lookups, so those loops run several pixels at once); only the picking of
// the target columns goes pixel by pixel, and the colours are converted at
// the target's size.
void ShrinkI420(const I420Planes& in, uint32_t* out, int outWidth, int outHeight)
{
    const std::vector<int> rows = SampleLines(in.height, outHeight);
    const std::vector<int> columns = SampleLines(in.width, outWidth);
    const int chromaWidth = (in.width + 1) / 2;
    std::vector<int> chroma0(static_cast<size_t>(outWidth));
    std::vector<int> chroma1(static_cast<size_t>(outWidth));
    for (size_t x = 0; x < chroma0.size(); ++x) {
        chroma0[x] = columns[x] / 2;
        chroma1[x] = (columns[x] + 1) / 2;
    }
    std::vector<uint16_t> rowSums(static_cast<size_t>(in.width));
    std::vector<uint16_t> pairSums(static_cast<size_t>(in.width));
    std::vector<uint32_t> uvRowSums(static_cast<size_t>(chromaWidth));
    std::vector<uint16_t> ySums(static_cast<size_t>(outWidth));
    std::vector<uint32_t> uvSums(static_cast<size_t>(outWidth));
    for (int oy = 0; oy < outHeight; ++oy) {
        const int r = rows[static_cast<size_t>(oy)];
        const uint8_t* __restrict y0 = in.YRow(r);
        const uint8_t* __restrict y1 = in.YRow(r + 1);
        const uint8_t* __restrict u0 = in.URow(r / 2);
        const uint8_t* __restrict u1 = in.URow((r + 1) / 2);
        const uint8_t* __restrict v0 = in.VRow(r / 2);
        const uint8_t* __restrict v1 = in.VRow((r + 1) / 2);
        uint16_t* __restrict rowSum = rowSums.data();
        uint16_t* __restrict pairSum = pairSums.data();
        uint32_t* __restrict uvRowSum = uvRowSums.data();
        for (int x = 0; x < in.width; ++x)
            rowSum[x] = static_cast<uint16_t>(y0[x] + y1[x]);
        for (int x = 0; x + 1 < in.width; ++x)
            pairSum[x] = static_cast<uint16_t>(rowSum[x] + rowSum[x + 1]);
        for (int x = 0; x < chromaWidth; ++x)
            uvRowSum[x] = static_cast<uint32_t>(u0[x] + u1[x]) | (static_cast<uint32_t>(v0[x] + v1[x]) << 16);
        for (int ox = 0; ox < outWidth; ++ox) {
            const auto x = static_cast<size_t>(ox);
            ySums[x] = pairSum[columns[x]];
            uvSums[x] = uvRowSum[chroma0[x]] + uvRowSum[chroma1[x]];
        }
        ConvertRow(ySums.data(), uvSums.data(), out + static_cast<size_t>(oy) * outWidth, outWidth);
    }
}

// Asks the current child window to go, from any thread.
void DetachState(CGraphVideoWindow::State& state)
{
    HWND hwnd = nullptr;
    {
        std::lock_guard guard(state.lock);
        hwnd = state.hwnd;
        state.hwnd = nullptr;
        state.pending = false;
    }
    if (!hwnd)
        return;
    if (platform::ui::WindowFromHandle(hwnd))
        DestroyWindow(hwnd); // on the UI thread: at once
    else
        PostMessageW(hwnd, kDetach, 0, 0);
}

} // namespace

CGraphVideoWindow::CGraphVideoWindow() : m_state(std::make_shared<State>()) {}

CGraphVideoWindow::~CGraphVideoWindow()
{
    DetachState(*m_state);
}

bool CGraphVideoWindow::Attach(HWND owner)
{
    DetachState(*m_state);
    if (!owner)
        return true;
    if (!platform::ui::WindowFromHandle(owner))
        return false;
    RECT client;
    GetClientRect(owner, &client);
    auto* child = new CVideoChildWnd(m_state);
    HWND hwnd = child->Create(owner, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, client.right, client.bottom);
    if (!hwnd) {
        delete child;
        return false;
    }
    // Each paint covers the whole client area: the windows beneath are not
    // painted again for every frame.
    platform::ui::SetWindowOpaque(hwnd);
    std::lock_guard guard(m_state->lock);
    m_state->hwnd = hwnd;
    m_state->unseen = false;
    return true;
}

HWND CGraphVideoWindow::Handle() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->hwnd;
}

bool CGraphVideoWindow::PutFrame(const uint8_t* data, int width, int height, int stride, bool bottomUp)
{
    if (!data || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || stride < width * 4)
        return false;
    return Put(width, height, [&](uint32_t* out, int outWidth, int outHeight, bool shrink) {
        if (shrink)
            ShrinkFrame(data, width, height, stride, bottomUp, out, outWidth, outHeight);
        else
            CopyFrame(data, width, height, stride, bottomUp, out);
    });
}

bool CGraphVideoWindow::PutI420(const uint8_t* y, const uint8_t* u, const uint8_t* v, const int strides[3], int width,
                                int height, bool bottomUp)
{
    if (!y || !u || !v || !strides || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        strides[0] < width || strides[1] < (width + 1) / 2 || strides[2] < (width + 1) / 2)
        return false;
    const I420Planes planes{y, u, v, strides[0], strides[1], strides[2], width, height, bottomUp};
    return Put(width, height, [&](uint32_t* out, int outWidth, int outHeight, bool shrink) {
        if (shrink)
            ShrinkI420(planes, out, outWidth, outHeight);
        else
            ConvertI420(planes, out);
    });
}

bool CGraphVideoWindow::Put(int width, int height,
                            const std::function<void(uint32_t* out, int outWidth, int outHeight, bool shrink)>& fill)
{
    HWND post = nullptr;
    HWND check = nullptr;
    {
        std::lock_guard guard(m_state->lock);
        if (!m_state->hwnd)
            return false;
        if (m_state->unseen) {
            // Nobody sees it: the frame is let go unconverted, and now and
            // then the window is asked whether it shows again.
            if (++m_state->unseenFrames % kUnseenCheckEvery == 0)
                check = m_state->hwnd;
        } else {
            if (m_state->pending)
                m_state->dropped.fetch_add(1, std::memory_order_relaxed);
            // A picture larger than the window both ways is shrunk on the way
            // in: a quarter of the copy or less, and a paint without scaling.
            const bool shrink = m_state->paintWidth > 0 && m_state->paintHeight > 0 &&
                                m_state->paintWidth < width && m_state->paintHeight < height;
            const int outWidth = shrink ? m_state->paintWidth : width;
            const int outHeight = shrink ? m_state->paintHeight : height;
            m_state->pixels.resize(static_cast<size_t>(outWidth) * outHeight);
            m_state->width = outWidth;
            m_state->height = outHeight;
            fill(m_state->pixels.data(), outWidth, outHeight, shrink);
            if (!m_state->pending) {
                m_state->pending = true;
                post = m_state->hwnd;
            }
        }
    }
    if (check)
        PostMessageW(check, kCheckShown, 0, 0);
    if (post && !PostMessageW(post, kFrameReady, 0, 0)) {
        std::lock_guard guard(m_state->lock);
        m_state->pending = false;
    }
    return true;
}

uint64_t CGraphVideoWindow::FramesShown() const
{
    return m_state->shown.load(std::memory_order_relaxed);
}

uint64_t CGraphVideoWindow::FramesDropped() const
{
    return m_state->dropped.load(std::memory_order_relaxed);
}

} // namespace platform::media
