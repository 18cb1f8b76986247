// CPosHorLayoutUI: a horizontal layout that reports every move with "poschange",
// so its owner can move windows that sit over it.
#pragma once

#include "platform/ui/UIContainer.h"

class CPosHorLayoutUI : public DuiLib::CHorizontalLayoutUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetPos(RECT rc, bool needInvalidate = true) override;
};
