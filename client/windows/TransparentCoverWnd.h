// CTransparentCoverWnd: a borderless per-pixel-alpha pop-up that lies over
// another window and shows a PNG of the skin folder with a few drawn controls
// on top. The picture is read once when the cover is made; every redraw
// composes the controls on a copy of it.
#pragma once

#include "platform/ui/WindowWnd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DuiLib {
class CPaintManagerUI;
}

class CTransparentCoverWnd : public CWindowWnd
{
public:
    // State bits of the derived covers.
    static constexpr uint32_t kSelected = 0x02;
    static constexpr uint32_t kLocked = 0x04;
    static constexpr uint32_t kMouseInside = 0x08;
    static constexpr uint32_t kOverFirst = 0x80;
    static constexpr uint32_t kOverSecond = 0x100;

    CTransparentCoverWnd();
    ~CTransparentCoverWnd() override;

    LPCTSTR GetWindowClassName() const override { return L"__KiravoTransparentCoverWnd__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hwnd) override; // deletes the object

    // Starts from the picture read at creation; true when there is one.
    virtual bool ComposeImage();
    // Puts the composed picture on the screen as the window's content.
    virtual void PaintLayered();

    // A visible pop-up owned by `parent`, layered, at the picture's size.
    // Null when the window could not be made.
    HWND CreateCover(HWND parent, int x, int y, int width, int height);
    void Redraw();

    void SetNotifyWindow(HWND hwnd) { m_notifyWnd = hwnd; }
    HWND GetNotifyWindow() const { return m_notifyWnd; }
    int GetImageWidth() const { return m_imageWidth; }
    int GetImageHeight() const { return m_imageHeight; }
    // The composed picture (premultiplied 0xAARRGGBB), empty without one.
    const std::vector<uint32_t>& GetComposed() const { return m_composed; }
    // How many times the picture file was read (once per cover).
    int GetImageReads() const { return m_imageReads; }
    uint32_t GetState() const { return m_state; }

protected:
    // Tracks entering and leaving; answers true when the message was one of those.
    bool TrackMouse(UINT msg);
    // Draws onto the composed picture; `draw` gets a drawing context.
    template <typename F>
    void DrawOnComposed(F&& draw);
    DuiLib::CPaintManagerUI* Fonts() { return m_fonts.get(); }
    // A picture of the skin folder.
    static std::wstring SkinImagePath(const wchar_t* name);
    static bool InRect(const RECT& rc, LPARAM point);
    static bool IsEmpty(const RECT& rc) { return rc.right <= rc.left || rc.bottom <= rc.top; }
    // Whether hovering the first box may light it; a cover can hold it dark.
    virtual bool FirstBoxLights() const { return true; }

    uint32_t m_state = 0;
    RECT m_hitFirst{};  // first box, set by the derived cover's drawing
    RECT m_hitSecond{}; // second box
    bool m_overHit = false;

    std::wstring m_imagePath;
    bool m_tracking = false;
    bool m_mouseInside = false;
    HWND m_parent = nullptr;
    HWND m_notifyWnd = nullptr;

private:
    void LoadImage();
    HDC BeginDraw();
    void EndDraw(HDC hdc);
    // Lights the boxes under the pointer and shows the hand over them.
    void OnMouseMove(LPARAM point);

    std::vector<uint32_t> m_source;   // the picture as read from the file
    std::vector<uint32_t> m_composed; // the picture with this cover's controls
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    int m_imageReads = 0;
    std::unique_ptr<DuiLib::CPaintManagerUI> m_fonts; // the faces of drawn texts
};

template <typename F>
void CTransparentCoverWnd::DrawOnComposed(F&& draw)
{
    HDC hdc = BeginDraw();
    if (!hdc)
        return;
    draw(hdc);
    EndDraw(hdc);
}
