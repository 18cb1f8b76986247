// CVideoWnd: the plain child window the audio/video library draws a video
// picture into ("VideoLive", "VideoConversation"). Until the library draws it
// shows a loading text; the library's size notice goes on to the parent as
// WM_CLASSROOM_VIDEO_SIZE.
#pragma once

#include "platform/ui/WindowWnd.h"

class CVideoWnd : public CWindowWnd
{
public:
    static constexpr const wchar_t* kClassName = L"__KiravoVideoWnd__";
    static constexpr const wchar_t* kLoadingText = L"Loading Video....";

    // A child of `parent` (style 0x56000000); the window object deletes
    // itself when its window is gone. Null when it could not be made.
    HWND CreateVideoWindow(HWND parent, LPCTSTR name);

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hwnd) override;

    // Where the loading text starts in a client area of that size.
    static POINT LoadingTextOrigin(int width, int height) { return POINT{width / 2 - 35, height / 2 - 15}; }

private:
    HWND m_parent = nullptr;
};
