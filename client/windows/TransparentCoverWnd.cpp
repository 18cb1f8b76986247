// CTransparentCoverWnd: the picture, its layered painting and the mouse
// tracking and hover of the two boxes shared by the covers.
#include "client/windows/TransparentCoverWnd.h"

#include "client/core/LogFile.h"
#include "client/core/TextHelpers.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

namespace {

// Makes a layered pop-up whose whole look is one pixel buffer. CreateCover reads the picture into
// m_source, and Redraw then calls the virtual ComposeImage to build m_composed and the virtual
// PaintLayered to show it. Mouse messages change bits in m_state and lead to a redraw, so a
// derived cover only has to draw what the bits say. A derived cover must set m_imagePath before
// CreateCover and fill m_hitFirst and m_hitSecond while drawing.
constexpr DWORD kCoverStyle = 0x94000000; // pop-up, visible, clip siblings

} // namespace

CTransparentCoverWnd::CTransparentCoverWnd() : m_fonts(std::make_unique<DuiLib::CPaintManagerUI>()) {}

// Defined here because the header only forward-declares CPaintManagerUI, and unique_ptr needs the
// full type to delete it.
CTransparentCoverWnd::~CTransparentCoverWnd() = default;

void CTransparentCoverWnd::OnFinalMessage(HWND hwnd)
{
    CWindowWnd::OnFinalMessage(hwnd);
    delete this;
}

HWND CTransparentCoverWnd::CreateCover(HWND parent, int x, int y, int width, int height)
{
    m_parent = parent;
    if (!Create(parent, L"", kCoverStyle, 0, x, y, width, height))
        return nullptr;
    ::SetWindowExStyle(m_hWnd, ::GetWindowExStyle(m_hWnd) | WS_EX_LAYERED);
    // A picture that fails to load does not fail the call: the window exists, Redraw paints
    // nothing and the handle is still returned.
    LoadImage();
    Redraw();
    return m_hWnd;
}

void CTransparentCoverWnd::LoadImage()
{
    // Read once: every later redraw starts from this copy instead of the file.
    ++m_imageReads;
    int width = 0;
    int height = 0;
    if (!platform::ui::LoadImagePixels(WideToUtf8String(m_imagePath), &m_source, &width, &height) || width <= 0 ||
        height <= 0) {
        m_source.clear();
        CLogFile::GetInstance().Write(L"Error : cover image cannot be read, %s", m_imagePath.c_str());
        return;
    }
    m_imageWidth = width;
    m_imageHeight = height;
}

bool CTransparentCoverWnd::ComposeImage()
{
    if (m_source.empty()) {
        m_composed.clear();
        return false;
    }
    // A fresh copy wipes the last redraw's drawing, so a highlight goes once its bit is cleared.
    m_composed = m_source;
    return true;
}

void CTransparentCoverWnd::PaintLayered()
{
    if (m_composed.empty() || !m_hWnd)
        return;
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    ::UpdateLayeredWindowBits(m_hWnd, rc.left, rc.top, m_imageWidth, m_imageHeight, m_composed.data());
}

void CTransparentCoverWnd::Redraw()
{
    if (ComposeImage())
        PaintLayered();
}

HDC CTransparentCoverWnd::BeginDraw()
{
    if (m_composed.empty())
        return nullptr;
    return DuiLib::CRenderEngine::CreatePixelContext(m_composed.data(), m_imageWidth, m_imageHeight);
}

void CTransparentCoverWnd::EndDraw(HDC hdc)
{
    DuiLib::CRenderEngine::DeletePixelContext(hdc);
}

std::wstring CTransparentCoverWnd::SkinImagePath(const wchar_t* name)
{
    std::wstring path = DuiLib::CPaintManagerUI::GetResourcePath();
    if (!path.empty() && path.back() != L'/' && path.back() != L'\\')
        path += L'/';
    return path + L"skin/" + name;
}

bool CTransparentCoverWnd::InRect(const RECT& rc, LPARAM point)
{
    // Left and top count as inside, right and bottom do not: a box from 10 to 70 takes x = 69 but
    // not 70, and an empty box takes nothing.
    const int x = GET_X_LPARAM(point);
    const int y = GET_Y_LPARAM(point);
    return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

bool CTransparentCoverWnd::TrackMouse(UINT msg)
{
    switch (msg) {
    case WM_MOUSEMOVE:
        // The layer reports the leave by itself; the flag keeps one track per visit.
        if (!m_tracking)
            m_tracking = true;
        return false;
    case WM_MOUSELEAVE:
        m_tracking = false;
        m_mouseInside = false;
        return true;
    default:
        return false;
    }
}

void CTransparentCoverWnd::OnMouseMove(LPARAM point)
{
    bool changed = false;
    // The first move after entering forces a redraw by itself. Covers that fill their boxes while
    // drawing have them only after it, so a box is first hit on the next move.
    if (!(m_state & kMouseInside)) {
        m_state |= kMouseInside;
        m_mouseInside = true;
        changed = true;
    }
    const bool overFirst = InRect(m_hitFirst, point);
    const bool overSecond = InRect(m_hitSecond, point);
    m_overHit = overFirst || overSecond;
    if (m_overHit)
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    // A lit first box stays lit while the pointer is on it.
    const bool litFirst = overFirst && ((m_state & kOverFirst) || FirstBoxLights());
    if (litFirst != ((m_state & kOverFirst) != 0)) {
        // The bit is known to differ here, so XOR sets or clears it: 0x08 becomes 0x88 on entering
        // the box and 0x08 again on leaving.
        m_state ^= kOverFirst;
        changed = true;
    }
    if (overSecond != ((m_state & kOverSecond) != 0)) {
        m_state ^= kOverSecond;
        changed = true;
    }
    if (changed)
        Redraw();
}

LRESULT CTransparentCoverWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_MOUSEMOVE:
        TrackMouse(msg);
        OnMouseMove(lParam);
        return 0;
    case WM_MOUSELEAVE:
        TrackMouse(msg);
        // Only the hover bits go; kSelected and kLocked stay, so 0x8A becomes 0x02.
        m_state &= ~(kMouseInside | kOverFirst | kOverSecond);
        m_overHit = false;
        Redraw();
        return 0;
    case WM_SETCURSOR:
        if (m_overHit) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            // TRUE ends the handling, so the default does not put the arrow back over a box.
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
}
