// The video window on the UI layer: a child CWindowWnd that paints the newest
// frame, fed from streaming threads through a locked buffer and one posted
// message per frame.
#include "platform/media/GraphVideoWindow.h"

#include "platform/ui/UIRender.h"
#include "platform/ui/WindowApi.h"
#include "platform/ui/WindowWnd.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::media {

namespace {

constexpr UINT kFrameReady = WM_APP + 0x3A1;
constexpr UINT kDetach = WM_APP + 0x3A2;
constexpr int kMaxSide = 16384;

} // namespace

struct CGraphVideoWindow::State
{
    std::mutex lock;
    HWND hwnd = nullptr;         // the child window, null while detached
    std::vector<uint32_t> pixels; // opaque 0xFFRRGGBB, top row first
    int width = 0;
    int height = 0;
    bool pending = false;        // a frame waits for its paint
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
            InvalidateRect(m_hWnd, nullptr, FALSE);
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

    void Paint(HDC dc)
    {
        RECT client;
        GetClientRect(m_hWnd, &client);
        std::lock_guard guard(m_state->lock);
        if (m_state->pixels.empty()) {
            DuiLib::CRenderEngine::DrawColor(dc, client, 0xFF000000);
            return;
        }
        if (DuiLib::CRenderEngine::DrawImagePixels(dc, client, m_state->pixels.data(), m_state->width,
                                                   m_state->height) &&
            m_state->pending) {
            m_state->pending = false;
            m_state->shown.fetch_add(1, std::memory_order_relaxed);
        }
    }

    std::shared_ptr<CGraphVideoWindow::State> m_state;
};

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
    std::lock_guard guard(m_state->lock);
    m_state->hwnd = hwnd;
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
    HWND post = nullptr;
    {
        std::lock_guard guard(m_state->lock);
        if (!m_state->hwnd)
            return false;
        if (m_state->pending)
            m_state->dropped.fetch_add(1, std::memory_order_relaxed);
        m_state->pixels.resize(static_cast<size_t>(width) * height);
        m_state->width = width;
        m_state->height = height;
        for (int y = 0; y < height; ++y) {
            int from = bottomUp ? height - 1 - y : y;
            const auto* src = data + static_cast<size_t>(from) * stride;
            uint32_t* dst = m_state->pixels.data() + static_cast<size_t>(y) * width;
            memcpy(dst, src, static_cast<size_t>(width) * 4);
            for (int x = 0; x < width; ++x)
                dst[x] |= 0xFF000000u;
        }
        if (!m_state->pending) {
            m_state->pending = true;
            post = m_state->hwnd;
        }
    }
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
