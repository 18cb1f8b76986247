// CScrollHorLayoutUI: a horizontal layout that scrolls sideways with its
// horizontal scroll bar, the keys and the wheel.
#pragma once

#include "platform/ui/UIContainer.h"

class CScrollHorLayoutUI : public DuiLib::CHorizontalLayoutUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void DoEvent(DuiLib::TEventUI& event) override;
};
