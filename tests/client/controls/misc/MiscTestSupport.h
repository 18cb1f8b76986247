// A skinned test window that builds this group's controls from its tags and
// records every notification it receives.
#pragma once

#include "UiTestSupport.h"
#include "client/controls/MiscControls.h"
#include "tests/support/TempDir.h"

#include <string>
#include <vector>

namespace misctest {

using namespace DuiLib;

struct Note
{
    std::wstring type;
    std::wstring sender;
    CControlUI* control = nullptr;
};

class SkinWindow : public WindowImplBase
{
public:
    explicit SkinWindow(std::wstring body, int cx = 400, int cy = 300)
        : m_body(std::move(body)), m_cx(cx), m_cy(cy)
    {
    }
    LPCTSTR GetWindowClassName() const override { return L"__KiravoMiscTest__"; }
    CControlUI* CreateControl(LPCTSTR className) override { return CreateMiscControl(className); }
    void Notify(TNotifyUI& msg) override
    {
        if (msg.sType == L"setfocus" || msg.sType == L"killfocus" || msg.sType == L"timer" || !msg.pSender)
            return;
        notes.push_back(Note{msg.sType, msg.pSender->GetName(), msg.pSender});
        if (onNote)
            onNote(msg);
    }
    template <class T>
    T* Find(const wchar_t* name)
    {
        return dynamic_cast<T*>(m_PaintManager.FindControl(name));
    }
    // The types of the notes so far, each as "type:sender".
    std::vector<std::wstring> NoteTexts() const
    {
        std::vector<std::wstring> out;
        for (const Note& n : notes)
            out.push_back(n.type + L":" + n.sender);
        return out;
    }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT)
            ++paints;
        return WindowImplBase::HandleMessage(message, wParam, lParam);
    }

    std::vector<Note> notes;
    std::function<void(TNotifyUI&)> onNote;
    int paints = 0; // times the window was painted

protected:
    CDuiString GetSkinFolder() override { return L"skin\\"; }
    CDuiString GetSkinFile() override
    {
        return L"<Window size=\"" + std::to_wstring(m_cx) + L"," + std::to_wstring(m_cy) + L"\">" + m_body +
               L"</Window>";
    }

private:
    std::wstring m_body;
    int m_cx;
    int m_cy;
};

// Opens a window of the given skin body, shown and laid out.
inline HWND Open(SkinWindow& wnd)
{
    uitest::UseSourceSkins();
    HWND hwnd = wnd.Create(nullptr, L"misc", WS_VISIBLE, 0);
    if (hwnd)
        UpdateWindow(hwnd);
    return hwnd;
}

// The window's picture, taken once (reading pixel by pixel grabs it each time).
struct Snapshot
{
    explicit Snapshot(HWND hwnd)
    {
        testsupport::TempDir dir;
        std::string path = dir.Path() + "misc-snapshot.png";
        if (platform::ui::SaveWindowPng(hwnd, path))
            platform::ui::LoadImagePixels(path, &pixels, &width, &height);
    }
    uint32_t At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
};

// Pixels of the window within `rc` that are near `color`.
inline int CountNear(HWND hwnd, const RECT& rc, uint32_t color, int tolerance = 40)
{
    Snapshot shot(hwnd);
    int count = 0;
    for (int y = rc.top; y < rc.bottom; ++y) {
        for (int x = rc.left; x < rc.right; ++x) {
            if (uitest::Near(shot.At(x, y), color, tolerance))
                ++count;
        }
    }
    return count;
}

inline TEventUI MakeEvent(CControlUI* sender, int type, WPARAM wParam = 0, POINT pt = POINT{})
{
    TEventUI event;
    event.Type = type;
    event.pSender = sender;
    event.wParam = wParam;
    event.chKey = static_cast<wchar_t>(wParam);
    event.ptMouse = pt;
    return event;
}

} // namespace misctest
