// CKRMBIcon.
#include "client/controls/KRMBIcon.h"

#include <cwchar>

// Keeps image descriptions set by the skin, one per attribute name, and hands them back on
// request. SetAttribute and GetIconImage match the same eight names exactly, case included, so a
// name added to one must be added to the other. Storing an image shows nothing yet: CKRMessageBox
// looks one up by its type and sets it as this control's background image.
LPCTSTR CKRMBIcon::GetClass() const
{
    return L"KRMBIcon";
}

void* CKRMBIcon::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"KRMBIcon") == 0)
        return this;
    return CControlUI::GetInterface(name);
}

void CKRMBIcon::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    // Points at the member to overwrite; null after the chain means the name belongs to the base.
    // A repeated attribute replaces the earlier value.
    std::wstring* slot = nullptr;
    if (wcscmp(name, L"iconexclamation") == 0)
        slot = &m_iconExclamation;
    else if (wcscmp(name, L"iconwarning") == 0)
        slot = &m_iconWarning;
    else if (wcscmp(name, L"iconinformation") == 0)
        slot = &m_iconInformation;
    else if (wcscmp(name, L"iconasterisk") == 0)
        slot = &m_iconAsterisk;
    else if (wcscmp(name, L"iconquestion") == 0)
        slot = &m_iconQuestion;
    else if (wcscmp(name, L"iconstop") == 0)
        slot = &m_iconStop;
    else if (wcscmp(name, L"iconerror") == 0)
        slot = &m_iconError;
    else if (wcscmp(name, L"iconhand") == 0)
        slot = &m_iconHand;
    if (slot) {
        *slot = value;
        return; // the base knows nothing of the icon names; it would only log them
    }
    CControlUI::SetAttribute(name, value);
}

std::wstring CKRMBIcon::GetIconImage(const std::wstring& attribute) const
{
    if (attribute == L"iconexclamation")
        return m_iconExclamation;
    if (attribute == L"iconwarning")
        return m_iconWarning;
    if (attribute == L"iconinformation")
        return m_iconInformation;
    if (attribute == L"iconasterisk")
        return m_iconAsterisk;
    if (attribute == L"iconquestion")
        return m_iconQuestion;
    if (attribute == L"iconstop")
        return m_iconStop;
    if (attribute == L"iconerror")
        return m_iconError;
    if (attribute == L"iconhand")
        return m_iconHand;
    return std::wstring();
}
