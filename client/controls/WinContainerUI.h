// CWinContainerUI: hosts a native window (video, thumbnail, camera preview) on
// the area of a layout: the window follows the control's position, visibility
// and size, optionally keeping its content's aspect, and is closed with the
// control. Every move is reported with "poschange".
#pragma once

#include "platform/ui/UIContainer.h"

#include <cstdint>

class CWinContainerUI : public DuiLib::CContainerUI
{
public:
    ~CWinContainerUI() override;
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetPos(RECT rc, bool needInvalidate = true) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void Init() override;

    // Hosts `hwnd` (not owned, but closed when the control goes). A new window
    // forgets the content size and keeps the aspect again.
    void SetWindow(HWND hwnd);
    HWND GetWindow() const { return m_hWnd; }
    // Taken only while a content size is known; otherwise the size is cleared.
    void SetKeepAspect(bool keep);
    bool IsKeepAspect() const { return m_bKeepAspect; }
    // The size of what the window shows (a video's frame size); 0 = unknown.
    void SetContentSize(uint32_t width, uint32_t height);
    uint32_t GetContentWidth() const { return m_contentWidth; }
    uint32_t GetContentHeight() const { return m_contentHeight; }

    // Where the hosted window goes for a control rectangle (window coordinates).
    static RECT FitRect(const RECT& rc, uint32_t contentWidth, uint32_t contentHeight, bool keepAspect);

private:
    void FitWindow();

    HWND m_hWnd = nullptr;
    bool m_bKeepAspect = true;
    uint32_t m_contentWidth = 0;
    uint32_t m_contentHeight = 0;
};
