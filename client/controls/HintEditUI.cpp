// The edit box with a hint.
#include "client/controls/HintEditUI.h"

#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"

#include <cwchar>

using namespace DuiLib;

// Shows a hint in place of the text while the edit is empty and unfocused, and leaves all other
// text painting to CEditUI. The hint and its colour arrive through attributes or the setter and
// are read by PaintText.
LPCTSTR CHintEditUI::GetClass() const
{
    return L"HintEditUI";
}

void* CHintEditUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"HintEdit") == 0)
        return this;
    return CEditUI::GetInterface(name);
}

void CHintEditUI::SetHintText(const std::wstring& hint)
{
    if (hint == m_hintText)
        return;
    m_hintText = hint;
    Invalidate();
}

void CHintEditUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    // The edit itself has no use for these two, so they stop here.
    if (wcscmp(name, L"hinttext") == 0)
        SetHintText(value);
    else if (wcscmp(name, L"hinttextcolor") == 0)
        m_dwHintColor = ParseColor(value);
    else
        CEditUI::SetAttribute(name, value);
}

void CHintEditUI::PaintText(HDC hDC)
{
    // The manager is tested here too, because the colour lookup below dereferences it.
    if (IsFocused() || !GetText().empty() || !m_pManager) {
        CEditUI::PaintText(hDC);
        return;
    }
    // The first hint painted without a set colour stores the manager's disabled colour, so a later
    // change of that default does not reach this control.
    if (m_dwHintColor == 0)
        m_dwHintColor = m_pManager->GetDefaultDisabledColor();
    if (m_hintText.empty())
        return;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_hintText, m_dwHintColor, m_iFont, m_uTextStyle | DT_SINGLELINE);
}
