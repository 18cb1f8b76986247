// CVideoWnd: the white window with its loading text until the audio/video
// library draws, and the relay of the library's size notice to the parent.
#include "client/windows/VideoWnd.h"

#include "client/windows/WindowMessages.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/WindowApi.h"

namespace {

constexpr DWORD kVideoWindowStyle = 0x56000000; // child, visible, clip siblings and children
constexpr WORD kNoticeVideoSize = 1;
constexpr DWORD kWhite = 0xFFFFFFFF;
constexpr DWORD kTextColour = 0xFF000000; // the default text colour of a device context

} // namespace

HWND CVideoWnd::CreateVideoWindow(HWND parent, LPCTSTR name)
{
    HWND hwnd = Create(parent, name, kVideoWindowStyle, 0);
    if (hwnd)
        m_parent = ::GetParent(hwnd);
    return hwnd;
}

LRESULT CVideoWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT: {
        HDC hDC = reinterpret_cast<HDC>(wParam);
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        DuiLib::CRenderEngine::DrawColor(hDC, client, kWhite);
        const POINT at = LoadingTextOrigin(client.right - client.left, client.bottom - client.top);
        // The text's cell starts at the origin, as a text drawn at a point does;
        // no manager: the layer's default font.
        RECT text{at.x, at.y, client.right, client.bottom};
        DuiLib::CRenderEngine::DrawText(hDC, nullptr, text, kLoadingText, kTextColour, -1, DT_SINGLELINE | DT_NOCLIP);
        break;
    }
    case WM_CLASSROOM_AV_NOTIFY:
        // The size travels by value in lParam; only the low word is the code.
        if (LOWORD(wParam) == kNoticeVideoSize && m_parent)
            PostMessageW(m_parent, WM_CLASSROOM_VIDEO_SIZE, 0, lParam);
        break;
    default:
        // WM_SIZE needs nothing: the layer has no window regions, so no
        // rounded skin region can reach this window.
        break;
    }
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

void CVideoWnd::OnFinalMessage(HWND hwnd)
{
    CWindowWnd::OnFinalMessage(hwnd);
    delete this;
}
