// CDownloadWnd: reports from the download thread, the client's restart and
// the progress drawing.
#include "Update/DownloadWnd.h"

#include "Update/HttpDownload.h"
#include "Update/UpdateProcess.h"
#include "client/core/TextHelpers.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>

namespace {

using DuiLib::CRenderEngine;

constexpr DWORD kWndStyle = WS_CAPTION | WS_SYSMENU;
constexpr int kFont = 0;
constexpr int kFontPixels = 12; // 9 points

// A one-line text centred horizontally on x, its top at y.
void DrawCentred(HDC hdc, DuiLib::CPaintManagerUI* fonts, int x, int y, const std::wstring& text)
{
    RECT rc{x - 200, y, x + 200, y + 20};
    CRenderEngine::DrawText(hdc, fonts, rc, text, 0xFF000000, kFont, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}

} // namespace

CDownloadWnd::CDownloadWnd(std::wstring url, std::wstring clientPath, std::wstring launchUrl)
    : m_url(std::move(url)), m_clientPath(std::move(clientPath)), m_launchUrl(std::move(launchUrl))
{
    // The suite's sans-serif face stands in where this one is missing.
    m_fonts.AddFont(kFont, L"Microsoft YaHei", kFontPixels, false, false, false, true);
}

CDownloadWnd::~CDownloadWnd()
{
    if (m_download) {
        m_download->Stop();
        m_download.reset();
    }
    PostQuitMessage(0);
}

HWND CDownloadWnd::Create(int x, int y, int cx, int cy)
{
    return CWindowWnd::Create(nullptr, L"Kiravo Update", kWndStyle, 0, x, y, cx, cy);
}

LPCTSTR CDownloadWnd::GetWindowClassName() const
{
    return L"DOWNLOADWND";
}

void CDownloadWnd::OnFinalMessage(HWND)
{
    delete this;
}

void CDownloadWnd::OnCreate()
{
    if (m_download)
        return;
    m_download = std::make_unique<CHttpDownload>(m_hWnd);
    m_download->StartDownload(m_url);
}

void CDownloadWnd::OnReport(WPARAM wParam, LPARAM lParam)
{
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
        RECT client;
        GetClientRect(m_hWnd, &client);
        DrawProgress(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_DOWNLOAD_REPORT:
        OnReport(wParam, lParam);
        return 0;
    default:
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
}

void CDownloadWnd::DrawProgress(HDC hdc, const RECT& client)
{
    const int left = client.left;
    const int top = client.top;
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    CRenderEngine::DrawGradient(hdc, client, 0xFFFEFEFE, 0xFFF5F5F5, true);

    const int x0 = static_cast<int>((width - 330) * 0.5) + left;
    const int y0 = static_cast<int>((height - 14) * 0.5) + top;
    // The frame covers x0..x0+300 and y0..y0+14, as a 1-pixel pen draws (x0, y0, 300, 14).
    CRenderEngine::DrawRect(hdc, RECT{x0, y0, x0 + 301, y0 + 15}, 1, 0xFF6EA0C5);
    int percent = std::clamp(m_percent, 0, 100);
    RECT fill{x0 + 1, y0 + 1, x0 + 1 + percent * 298 / 100 + 1, y0 + 1 + 13};
    CRenderEngine::DrawGradient(hdc, fill, 0xFFA8D6FA, 0xFF377ECE, true);

    DrawCentred(hdc, &m_fonts, x0 + 325, y0, FormatWide(L"%d%%", m_percent));
    DrawCentred(hdc, &m_fonts, x0 + 45, y0 - 25, L"正在在线更新....");
    if (m_error == kDownloadSignatureError) {
        RECT rc{left + 10, y0 + 22, left + width - 10, top + height - 4};
        CRenderEngine::DrawText(hdc, &m_fonts, rc, GetErrorText(), 0xFF000000, kFont,
                                DT_CENTER | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
    } else if (m_error != 0) {
        DrawCentred(hdc, &m_fonts, x0 + 60, y0 + 24, GetErrorText());
    }
}

std::wstring CDownloadWnd::GetErrorText() const
{
    if (m_error == kDownloadSignatureError)
        return FormatWide(L"安装程序未通过签名验证，未运行，已删除。错误码为%d", m_error);
    if (m_error != 0)
        return FormatWide(L"下载失败，错误码为%d", m_error);
    return {};
}
