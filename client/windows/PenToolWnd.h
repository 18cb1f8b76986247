// CPenToolWnd: the palette beside the live area: pen colour and width,
// clearing the page and, while a document is on the main screen, the box that
// unlocks drawing on it. It trades PenRecords with the main window.
#pragma once

#include "client/core/DrawRecords.h"
#include "platform/ui/WindowImplBase.h"

#include <cstdint>

class CPenToolWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KiravoPenToolWnd__";
    // "ColorCombo" lists the pen colour table (kPenColours) in its order.
    // Width entry i of "PenSizeCombo" is width i + kMinWidth.
    static constexpr int kMinWidth = 2;

    CPenToolWnd();
    ~CPenToolWnd() override;

    // The hidden child "PenToolWnd" (style 0x56000000) of the main window.
    HWND CreatePenToolWindow(HWND parent);

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override; // deletes the window object

    const PenRecord& GetPen() const { return m_pen; }
    bool IsLocked() const { return m_locked; }

    // The window's rectangle (parent client coordinates) once a lock box `boxWidth`
    // wide is shown or hidden: the rest of the tools stay centred where they were.
    static RECT LockBoxRect(const RECT& window, int boxWidth, bool show);

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"PenToolWnd.xml"; }
    void InitWindow() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void SetLock(bool locked);
    void OnPenListSelect(DuiLib::CControlUI* sender);
    void OnPenChanged(const PenRecord& pen);
    // A copy of the window's pen becomes the session's pen and goes to the
    // parent, for presenters and speakers only.
    void SendPen();
    void ShowLockBox(bool show);

    HWND m_parent = nullptr;
    bool m_locked = false;
    PenRecord m_pen;
};
