// The horizontal layout that reports its moves.
#include "client/controls/PosHorLayoutUI.h"

#include "platform/ui/UIManager.h"

#include <cwchar>

using namespace DuiLib;

// Notifies through the manager after each SetPos, even when the rectangle is the same as before.
LPCTSTR CPosHorLayoutUI::GetClass() const
{
    return L"PosHorLayoutUI";
}

void* CPosHorLayoutUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"PosHorLayout") == 0)
        return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

void CPosHorLayoutUI::SetPos(RECT rc, bool needInvalidate)
{
    // The base class runs first, so receivers find the children laid out.
    CHorizontalLayoutUI::SetPos(rc, needInvalidate);
    if (m_pManager)
        m_pManager->SendNotify(this, L"poschange");
}
