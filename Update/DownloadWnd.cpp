// CDownloadWnd: reports from the download thread, the client's restart and
// the progress drawing.
#include "Update/DownloadWnd.h"

#include "Update/HttpDownload.h"
#include "Update/UpdateProcess.h"
#include "client/core/IniReader.h"
#include "client/core/TextHelpers.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>

namespace {

using DuiLib::CRenderEngine;

// Shows the progress of one update and reacts to its end. WM_CREATE starts the worker thread,
// which posts its reports back to this window; OnReport stores them in m_percent or m_error and
// asks for a repaint, and DrawProgress draws from these two fields alone. Since the reports arrive
// as messages, the fields are touched on the window's thread and need no lock. Closing leads
// through OnFinalMessage to the destructor, which stops the worker before it ends the message
// loop.
constexpr DWORD kWndStyle = WS_CAPTION | WS_SYSMENU;
// These numbers are the ids under which the constructor registers the fonts; DrawProgress asks for
// them by the same ids.
constexpr int kFont = 0;
constexpr int kTitleFont = 1;
constexpr int kSmallFont = 2;
constexpr wchar_t kFaces[] = L"DejaVu Sans,Noto Sans CJK SC";

// The suite's palette and dialog measures (skin/README.md).
constexpr DWORD kSurface = 0xFFFFFFFF;
constexpr DWORD kText = 0xFF1F2937;
constexpr DWORD kSecondary = 0xFF5B6472;
constexpr DWORD kDivider = 0xFFE4E8EE;
constexpr DWORD kFrame = 0xFFC3C9D2;
constexpr DWORD kAccent = 0xFF2563EB;
constexpr DWORD kDanger = 0xFFDC2626;
constexpr DWORD kDangerPushed = 0xFFB91C1C;
constexpr int kCaption = 40;
constexpr int kMargin = 20;
constexpr int kCloseWidth = 46;
constexpr int kBarTop = 86;
constexpr int kBarHeight = 8;
constexpr int kPercentWidth = 44;

// Texts of the language table, with the English ones where it has none.
constexpr int kTextTitle = 164;
constexpr int kTextUpdating = 165;
constexpr int kTextFailed = 166;
constexpr int kTextUnsigned = 167;

// Keeps the trailing slash, so a file name can be appended directly. A path without a slash gives
// an empty folder, and the names built from it are then relative to the current directory.
std::wstring FolderOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

} // namespace

// The parameters are moved from, so the language folder is taken from the member m_clientPath.
// That works because m_clientPath is declared before m_language and members are initialised in the
// order of declaration; keep that order in the header.
CDownloadWnd::CDownloadWnd(std::wstring url, std::wstring clientPath, std::wstring launchUrl)
    : m_url(std::move(url)), m_clientPath(std::move(clientPath)), m_launchUrl(std::move(launchUrl)),
      m_language(FolderOf(m_clientPath) + L"Language/")
{
    // The client's language, as the client chooses it: the setting beside it
    // (its default file without one), the files in its folder.
    const int type = CIniReader(FolderOf(m_clientPath) + L"KiravoM.ini").GetInt(L"language", L"type");
    if (type != -1)
        m_language.SetType(type);
    // Comes after SetType, so that the chosen language is the one loaded.
    m_language.Load();
    m_fonts.AddFont(kFont, kFaces, 13, false, false, false, true);
    m_fonts.AddFont(kTitleFont, kFaces, 14, true, false, false, false);
    m_fonts.AddFont(kSmallFont, kFaces, 12, false, false, false, false);
}

CDownloadWnd::~CDownloadWnd()
{
    // The worker posts to this window and is owned by it, so it has to end before the members go.
    // Stop alone waits for a limited time; deleting the object waits until the thread has really
    // ended.
    if (m_download) {
        m_download->Stop();
        m_download.reset();
    }
    PostQuitMessage(0);
}

HWND CDownloadWnd::Create(int x, int y, int cx, int cy)
{
    return CWindowWnd::Create(nullptr, Text(kTextTitle, L"Kiravo Update").c_str(), kWndStyle, 0, x, y, cx, cy);
}

LPCTSTR CDownloadWnd::GetWindowClassName() const
{
    return L"DOWNLOADWND";
}

void CDownloadWnd::OnFinalMessage(HWND)
{
    // The window owns itself: it must be created with new, and nobody may delete it or use the
    // pointer after the window is destroyed.
    delete this;
}

void CDownloadWnd::OnCreate()
{
    // A second WM_CREATE must not replace a running download.
    if (m_download)
        return;
    m_download = std::make_unique<CHttpDownload>(m_hWnd);
    m_download->StartDownload(m_url);
}

void CDownloadWnd::OnReport(WPARAM wParam, LPARAM lParam)
{
    // m_percent is left alone, so the bar stays where the download stopped and is drawn in the
    // error colour.
    if (lParam != 0) {
        m_error = static_cast<int>(lParam);
        InvalidateRect(m_hWnd, nullptr, TRUE);
        return;
    }
    m_percent = static_cast<int>(wParam);
    if (m_percent >= 100) {
        // The installer has ended: the client comes back with its launch URL.
        if (!m_clientPath.empty() && !m_launchUrl.empty())
            StartProcess(L" " + m_launchUrl, m_clientPath);
        // Posted, not handled on the spot: closing ends in "delete this", and the call below still
        // needs m_hWnd. The window closes even when there is no client to start.
        PostMessage(WM_CLOSE);
    }
    InvalidateRect(m_hWnd, nullptr, FALSE);
}

LRESULT CDownloadWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        OnCreate();
        return 0;
    case WM_PAINT: {
        // The device context comes with the message in wParam, so there is no BeginPaint here.
        RECT client;
        GetClientRect(m_hWnd, &client);
        DrawProgress(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_DOWNLOAD_REPORT:
        OnReport(wParam, lParam);
        return 0;
    case WM_NCHITTEST: {
        // The caption moves the window; its close button does not.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Hit-test positions are screen coordinates, while the mouse messages below already carry
        // client ones.
        ScreenToClient(m_hWnd, &pt);
        return pt.y >= 0 && pt.y < kCaption && !InClose(pt) ? HTCAPTION : HTCLIENT;
    }
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE: {
        // A leave message carries no position, so it counts as not hot. Only a change repaints,
        // not every move of the mouse.
        const bool hot = msg == WM_MOUSEMOVE && InClose(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (hot != m_closeHot) {
            m_closeHot = hot;
            InvalidateRect(m_hWnd, nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        if (InClose(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            Close();
        return 0;
    default:
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
}

bool CDownloadWnd::InClose(POINT pt) const
{
    // The right and bottom edges are outside: in a client area 400 wide the button covers x 354 to
    // 399 and y 0 to 39.
    RECT client{};
    GetClientRect(m_hWnd, &client);
    return pt.x >= client.right - kCloseWidth && pt.x < client.right && pt.y >= 0 && pt.y < kCaption;
}

std::wstring CDownloadWnd::Text(int id, const wchar_t* fallback) const
{
    std::wstring text = m_language.GetText(id);
    return text.empty() ? fallback : text;
}

void CDownloadWnd::DrawProgress(HDC hdc, const RECT& client)
{
    const int left = client.left;
    const int top = client.top;
    const int right = client.right;
    const int bottom = client.bottom;
    // A dialog of the suite: light caption with the title and a close
    // button, a divider, white content with 20-pixel margins.
    CRenderEngine::DrawColor(hdc, client, kSurface);
    RECT title{left + kMargin, top, right - kCloseWidth, top + kCaption};
    CRenderEngine::DrawText(hdc, &m_fonts, title, Text(kTextTitle, L"Kiravo Update"), kText, kTitleFont,
                            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    const RECT close{right - kCloseWidth, top, right, top + kCaption};
    if (m_closeHot)
        CRenderEngine::DrawColor(hdc, close, kDanger);
    const int cx = (close.left + close.right) / 2;
    const int cy = (close.top + close.bottom) / 2;
    const DWORD cross = m_closeHot ? kSurface : kSecondary;
    // The rectangle carries the two end points of a line, so in the second one top lies below
    // bottom on purpose.
    CRenderEngine::DrawLine(hdc, RECT{cx - 5, cy - 5, cx + 5, cy + 5}, 2, cross);
    CRenderEngine::DrawLine(hdc, RECT{cx - 5, cy + 5, cx + 5, cy - 5}, 2, cross);
    CRenderEngine::DrawColor(hdc, RECT{left, top + kCaption, right, top + kCaption + 1}, kDivider);

    RECT heading{left + kMargin, top + 52, right - kMargin, top + 76};
    CRenderEngine::DrawText(hdc, &m_fonts, heading, Text(kTextUpdating, L"Downloading the update\u2026"), kText, kFont,
                            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);

    // A flat bar: the divider grey as its track, the accent as its fill.
    const int percent = std::clamp(m_percent, 0, 100);
    const int barRight = right - kMargin - kPercentWidth;
    const RECT track{left + kMargin, top + kBarTop, barRight, top + kBarTop + kBarHeight};
    CRenderEngine::DrawRoundColor(hdc, track, kBarHeight, kBarHeight, kDivider);
    // With a client area 400 wide the track runs from 20 to 336; 50 percent gives 20 + 316 * 50 /
    // 100 = 178. At 1 percent the fill would be 3 pixels, too narrow for its round ends, so it is
    // widened to the bar height. At 0 nothing is drawn.
    const int fillRight = track.left + (track.right - track.left) * percent / 100;
    if (fillRight > track.left)
        CRenderEngine::DrawRoundColor(hdc, RECT{track.left, track.top, std::max<int>(fillRight, track.left + kBarHeight),
                                                track.bottom},
                                      kBarHeight, kBarHeight, m_error ? kDangerPushed : kAccent);
    // Reaches 8 pixels above and below the bar, so the text has room and is still centred on the
    // bar's middle.
    RECT number{barRight, top + kBarTop - 8, right - kMargin, top + kBarTop + kBarHeight + 8};
    CRenderEngine::DrawText(hdc, &m_fonts, number, FormatWide(L"%d%%", percent), kSecondary, kSmallFont,
                            DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    if (m_error != 0) {
        RECT rc{left + kMargin, top + kBarTop + kBarHeight + 10, right - kMargin, bottom - 8};
        CRenderEngine::DrawText(hdc, &m_fonts, rc, GetErrorText(), kDanger, kFont, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
    }
    // The window's 1-pixel frame line, as on every dialog.
    CRenderEngine::DrawRect(hdc, client, 1, kFrame);
}

std::wstring CDownloadWnd::GetErrorText() const
{
    // The number goes after the table's text, never into it as a format.
    if (m_error == kDownloadSignatureError)
        return Text(kTextUnsigned, L"The installer failed its signature check; it was not run and has been deleted. "
                                   L"Error code:") + FormatWide(L" %d", m_error);
    // All other codes share this text and differ in the number only, for example "Download failed.
    // Error code: -4".
    if (m_error != 0)
        return Text(kTextFailed, L"Download failed. Error code:") + FormatWide(L" %d", m_error);
    return {};
}
