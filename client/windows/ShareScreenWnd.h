// CShareScreenWnd: the presenter's screen-share frame, a top-level window
// whose inside is transparent: what lies under it is what the room sees. It
// shows the time on air, the class count-down and the captured size, and
// holds the floating chat window while the share is on. Closing it ends the
// share (UI_SCREENSHARE_END to the main window).
#pragma once

#include "platform/ui/WindowImplBase.h"

#include <cstdint>
#include <string>

class CShareScreenWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KiravoScreenWnd__";
    // Captured area: the window less these margins.
    static constexpr int kMarginLeft = 5;
    static constexpr int kMarginTop = 27;
    static constexpr int kMarginRight = 5;
    static constexpr int kMarginBottom = 5;

    CShareScreenWnd();
    ~CShareScreenWnd() override;

    // Made without owner (style 0x94000000, topmost) and hidden at once.
    HWND CreateShareScreenWindow();

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override; // deletes the window object

    static constexpr UINT_PTR kTimerClock = 1;
    static constexpr UINT_PTR kTimerCountdown = 5;

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"ShareScreenWnd.xml"; }
    void InitWindow() override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    // WM_SIZING: the captured size of the proposed rectangle; the sizing
    // itself goes on unchanged.
    virtual void OnSizing(const RECT* proposed);
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void Start();
    void StartCountdown(uint32_t seconds);
    void OnClockTick();
    void OnCountdownTick();
    // Hides the frame (and the chat window) and tells the main window the share is over.
    void EndShare();
    void SetTimeText(const std::wstring& text);
    // Hands a relayed chat or system line on to the chat window; false when
    // there is none to take it (the caller still owns the record).
    bool RelayToChat(UINT msg, LPARAM record);

    uint32_t m_onAirSeconds = 0;
    HWND m_chatWnd = nullptr; // the floating chat window
    uint32_t m_countdownSeconds = 0;
};
