// CViceScreenCoverWnd: the vice screen's bar with its two text buttons.
#include "client/windows/ViceScreenCoverWnd.h"

#include "client/core/LanguageTable.h"
#include "client/core/SessionContext.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

namespace {

// The suite's palette: a control border, the caption bar's colour and text;
// a label under the mouse lights as a caption button does (white at 12 %).
constexpr DWORD kBorder = 0xFFD5DAE1;
constexpr DWORD kBar = 0xFF1F2937;
constexpr DWORD kBarHot = 0xFF3A424F;
constexpr DWORD kText = 0xFFF3F4F6;
constexpr DWORD kHotText = 0xFFFFFFFF;
constexpr int kLabelFont = 1;

CLanguageTable* Language()
{
    CSessionContext* context = CSessionContext::GetInstance();
    return context ? context->GetLanguage() : nullptr;
}

} // namespace

CViceScreenCoverWnd::CViceScreenCoverWnd()
{
    // Set in the constructor because CreateCover reads the picture right after making the window.
    m_imagePath = SkinImagePath(L"SmallScreenCover.png");
}

bool CViceScreenCoverWnd::ComposeImage()
{
    // The base call must come first: it replaces m_composed with the bare picture, which would
    // wipe anything drawn earlier.
    if (!CTransparentCoverWnd::ComposeImage())
        return false;
    const int w = GetImageWidth();
    const int h = GetImageHeight();
    // A return inside the lambda ends only the drawing. DrawOnComposed still releases the context,
    // and the function still answers true so that Redraw paints the result.
    DrawOnComposed([&](HDC hdc) {
        DuiLib::CRenderEngine::DrawRect(hdc, RECT{0, 0, w, h}, 1, kBorder);
        if (!(m_state & kMouseInside))
            return;
        // The bar is 28 rows tall and stays inside the one-pixel border: with h = 160 it covers
        // rows 131 to 158.
        DuiLib::CRenderEngine::DrawColor(hdc, RECT{1, h - 29, w - 1, h - 1}, kBar);
        CLanguageTable* language = Language();
        if (!language)
            return;
        // The font is added at the first hover that finds a language table, and the flag keeps
        // later redraws from adding it again.
        if (!m_fontReady) {
            // The face comes from the language file; the suite's list stands behind it.
            Fonts()->AddFont(kLabelFont, language->GetText(0) + L",DejaVu Sans,Noto Sans CJK SC", 12, false, false,
                             false, false);
            m_fontReady = true;
        }
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        RECT swap{10, 135, 70, 153};
        if (m_state & kOverFirst)
            DuiLib::CRenderEngine::DrawColor(hdc, RECT{6, 133, 74, 155}, kBarHot);
        DuiLib::CRenderEngine::DrawText(hdc, Fonts(), swap, language->GetText(1), (m_state & kOverFirst) ? kHotText : kText,
                                        kLabelFont, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        // Filled on the first hover drawing and then kept, so leaving does not clear it. It is in
        // client coordinates, as mouse messages are, and matches the drawn text while the window
        // has the picture's size.
        if (IsEmpty(m_hitFirst))
            m_hitFirst = RECT{client.left + 10, client.top + 135, client.left + 70, client.top + 153};
        // Anchored to the right edge: w = 200 puts the text from x = 140 to 190.
        RECT close{w - 60, 135, w - 10, 153};
        if (m_state & kOverSecond)
            DuiLib::CRenderEngine::DrawColor(hdc, RECT{w - 64, 133, w - 6, 155}, kBarHot);
        DuiLib::CRenderEngine::DrawText(hdc, Fonts(), close, language->GetText(2),
                                        (m_state & kOverSecond) ? kHotText : kText, kLabelFont,
                                        DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (IsEmpty(m_hitSecond))
            m_hitSecond = RECT{client.right - 60, client.top + 135, client.right - 10, client.top + 153};
    });
    return true;
}

LRESULT CViceScreenCoverWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_LBUTTONUP:
        // Before the first hover the rectangles are empty and nothing is hit.
        if (InRect(m_hitFirst, lParam) && m_parent)
            PostMessageW(m_parent, WM_CLASSROOM_COMMAND, UI_SWAP_SCREEN, 0);
        else if (InRect(m_hitSecond, lParam) && m_parent)
            PostMessageW(m_parent, WM_CLASSROOM_COMMAND, UI_CLOSE_VIDEO, 0);
        if (m_overHit)
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return 0;
    default:
        break;
    }
    // Moves and leaves go to the base, which updates m_state and redraws through this class's
    // ComposeImage.
    return CTransparentCoverWnd::HandleMessage(msg, wParam, lParam);
}
