// CPreviewCoverWnd: the thumbnail cover's drawing, selection and clicks.
#include "client/windows/PreviewCoverWnd.h"

#include "client/windows/WindowMessages.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

namespace {

// The suite's palette: a control border round the thumbnail, secondary grey
// boxes, the accent for what is selected or under the mouse, red to close.
constexpr DWORD kBorder = 0xFFD5DAE1;
constexpr DWORD kBox = 0xFF5B6472;
constexpr DWORD kAccent = 0xFF2563EB;
constexpr DWORD kDanger = 0xFFDC2626;
constexpr DWORD kWhite = 0xFFFFFFFF;
constexpr int kCloseFont = 1;
constexpr int kTickFont = 2;

} // namespace

CPreviewCoverWnd::CPreviewCoverWnd()
{
    // The font ids given to AddFont here are the ones ComposeImage passes to DrawText, so each
    // pair must stay matched.
    m_imagePath = SkinImagePath(L"PreviewCover.png");
    Fonts()->AddFont(kCloseFont, L"微软雅黑,DejaVu Sans,Noto Sans CJK SC", 12, true, false, false, false);
    Fonts()->AddFont(kTickFont, L"黑体,DejaVu Sans,Noto Sans CJK SC", 14, true, false, false, false);
}

// Changes only the flag, without a redraw or a message. The selected bit survives locking, so a
// cover selected before the lock is still selected after it.
void CPreviewCoverWnd::SetLocked(bool locked)
{
    if (locked)
        m_state |= kLocked;
    else
        m_state &= ~kLocked;
}

// Locked covers and calls that change nothing return before Redraw, so neither repaints nor posts.
// Clearing the selection is never reported to the notification window, whatever `silent` says.
void CPreviewCoverWnd::SetSelected(bool selected, bool silent)
{
    if (m_state & kLocked)
        return;
    if (selected) {
        if (m_state & kSelected)
            return;
        m_state |= kSelected;
        if (!silent && m_notifyWnd)
            PostMessageW(m_notifyWnd, WM_CLASSROOM_COMMAND, UI_ITEM_SELECT, 1);
    } else {
        if (!(m_state & kSelected))
            return;
        m_state &= ~kSelected;
    }
    Redraw();
}

bool CPreviewCoverWnd::ComposeImage()
{
    // The base class must compose the image first, because everything below is painted on top of
    // it.
    if (!CTransparentCoverWnd::ComposeImage())
        return false;
    const int w = GetImageWidth();
    DrawOnComposed([&](HDC hdc) {
        const bool locked = m_state & kLocked;
        const RECT whole{0, 0, w, GetImageHeight()};
        DuiLib::CRenderEngine::DrawRect(hdc, whole, 1, kBorder);
        // Painted over the thin grey border, which stays visible only on a cover that is locked,
        // or neither selected nor under the mouse.
        if (!locked && (m_state & (kMouseInside | kSelected)))
            DuiLib::CRenderEngine::DrawRect(hdc, whole, 3, kAccent);
        if (m_state & kMouseInside) {
            // For an image 160 wide this is the square from x 142 to 155 and y 5 to 18.
            RECT box{w - 18, 5, w - 5, 18};
            DuiLib::CRenderEngine::DrawColor(hdc, box, (m_state & kOverSecond) ? kDanger : kBox);
            DuiLib::CRenderEngine::DrawText(hdc, Fonts(), box, L"X", kWhite, kCloseFont,
                                            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        // Hit areas are in client coordinates and are computed only while still empty. A client
        // 160 wide gives x 142 to 156 and y 4 to 18, one pixel more than the drawn box at the top
        // and right.
        if (IsEmpty(m_hitSecond))
            m_hitSecond = RECT{client.right - 18, client.top + 4, client.right - 4, client.top + 18};
        // While locked, the select box is not drawn and an empty hit area for it stays empty.
        if (!locked) {
            RECT box{5, 5, 17, 17};
            DuiLib::CRenderEngine::DrawColor(hdc, box, (m_state & (kSelected | kOverFirst)) ? kAccent : kBox);
            if (IsEmpty(m_hitFirst))
                m_hitFirst = RECT{client.left + 5, client.top + 5, client.left + 17, client.top + 17};
            DuiLib::CRenderEngine::DrawText(hdc, Fonts(), box, L"√", kWhite, kTickFont,
                                            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    });
    return true;
}

void CPreviewCoverWnd::OnLButtonUp(LPARAM point)
{
    if (!m_notifyWnd)
        return;
    // Tested before the lock, so a locked cover can still be closed. The state flags travel in
    // lParam, which lets the receiver see whether it was locked or selected.
    if (InRect(m_hitSecond, point)) {
        PostMessageW(m_notifyWnd, WM_CLASSROOM_COMMAND, UI_ITEM_CLOSE, static_cast<LPARAM>(m_state));
        return;
    }
    // A click outside the close box selects the cover wherever it lands, and a second click does
    // not clear the selection; that takes SetSelected(false, ...).
    if (m_state & (kLocked | kSelected))
        return;
    m_state |= kSelected;
    PostMessageW(m_notifyWnd, WM_CLASSROOM_COMMAND, UI_ITEM_SELECT, 1);
    Redraw();
}

LRESULT CPreviewCoverWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_LBUTTONUP:
        OnLButtonUp(lParam);
        return 0;
    default:
        break;
    }
    return CTransparentCoverWnd::HandleMessage(msg, wParam, lParam);
}
