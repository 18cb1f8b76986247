// CKRMBIcon: the message box's icon control; keeps one image description per
// icon attribute so the box can pick the one its type asks for.
#pragma once

#include "platform/ui/UIControl.h"

#include <string>

class CKRMBIcon : public DuiLib::CControlUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;

    // The image description kept for an icon attribute name; empty when unknown.
    std::wstring GetIconImage(const std::wstring& attribute) const;

private:
    std::wstring m_iconExclamation;
    std::wstring m_iconWarning;
    std::wstring m_iconInformation;
    std::wstring m_iconAsterisk;
    std::wstring m_iconQuestion;
    std::wstring m_iconStop;
    std::wstring m_iconError;
    std::wstring m_iconHand;
};
