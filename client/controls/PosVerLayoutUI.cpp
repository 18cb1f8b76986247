// The vertical layout that reports its moves.
#include "client/controls/PosVerLayoutUI.h"

#include "platform/ui/UIManager.h"

#include <cwchar>

using namespace DuiLib;

// Sends a notification through the manager after each SetPos, whether or not the rectangle
// differs.
LPCTSTR CPosVerLayoutUI::GetClass() const
{
    return L"PosVerLayoutUI";
}

void* CPosVerLayoutUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"PosVerLayout") == 0)
        return this;
    return CVerticalLayoutUI::GetInterface(name);
}

void CPosVerLayoutUI::SetPos(RECT rc, bool needInvalidate)
{
    // The base layout comes first, so a receiver sees the finished arrangement.
    CVerticalLayoutUI::SetPos(rc, needInvalidate);
    if (m_pManager)
        m_pManager->SendNotify(this, L"poschange");
}
