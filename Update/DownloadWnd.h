// CDownloadWnd: the updater's one small window, a dialog of the suite in the
// client's language: caption and close button, a text that it is updating,
// the progress bar with its percent, and after a failure the error. It owns the download thread; when the installer has ended it
// starts the client again with its launch URL and closes, which ends the
// program.
#pragma once

#include "client/core/LanguageTable.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/WindowWnd.h"

#include <memory>
#include <string>

class CHttpDownload;

class CDownloadWnd : public CWindowWnd
{
public:
    CDownloadWnd(std::wstring url, std::wstring clientPath, std::wstring launchUrl);
    // Stops and deletes the download thread, then ends the message loop.
    ~CDownloadWnd() override;

    using CWindowWnd::Create;
    // A captioned top-level window at (x, y) of the given client size.
    HWND Create(int x, int y, int cx, int cy);

    LPCTSTR GetWindowClassName() const override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hwnd) override;

    int GetPercent() const { return m_percent; }
    int GetErrorCode() const { return m_error; }
    // The text under the bar: empty, or what failed. It names no file: a
    // file that was not run is gone, and nothing invites a start by hand.
    std::wstring GetErrorText() const;

private:
    void OnCreate();
    void OnReport(WPARAM wParam, LPARAM lParam);
    void DrawProgress(HDC hdc, const RECT& client);
    bool InClose(POINT pt) const;
    std::wstring Text(int id, const wchar_t* fallback) const;

    std::wstring m_url;
    std::wstring m_clientPath;
    std::wstring m_launchUrl;
    int m_percent = 0;
    std::unique_ptr<CHttpDownload> m_download;
    int m_error = 0;
    CLanguageTable m_language;
    bool m_closeHot = false;
    DuiLib::CPaintManagerUI m_fonts; // holds the window's fonts
};
