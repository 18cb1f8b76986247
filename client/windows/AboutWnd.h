// CAboutWnd: the small dialog with the client's version and build time.
#pragma once

#include "platform/ui/WindowImplBase.h"

#include <string>

class CAboutWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KRAboutWnd__";

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override;
    void InitWindow() override;

    // The build date and time as the compiler recorded them, "Mmm dd yyyy-hh:mm:ss".
    static std::wstring BuildTimeText();

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"AboutWnd.xml"; }
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_FILE; }
};
