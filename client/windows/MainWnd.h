// CMainWnd: the classroom main window. For now the frame only: it loads its
// skin "MainWnd.xml", answers the caption buttons, and on its end deletes the
// session context and ends the message loop.
#pragma once

#include "platform/ui/WindowImplBase.h"

class CMainWnd : public DuiLib::WindowImplBase
{
public:
    CMainWnd() = default;
    ~CMainWnd() override;

    LPCTSTR GetWindowClassName() const override;
    void OnFinalMessage(HWND hwnd) override;

    // "StudentCountLab": the number of roster rows and text 3 of the
    // language table ("%d" alone without a table).
    void UpdateStudentCount();

    // Starts the login. The login flow joins with the classroom windows; until
    // then this reads the launch URL into the session context and logs it.
    void StartLogin();

protected:
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override;
    // Texts of the skin that the language table gives.
    void InitWindow() override;
    // The client's own controls named in the skin.
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
};
