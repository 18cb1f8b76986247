// CActSliderUI: a volume slider that also shows the current sound level as a
// bar up to the thumb.
#pragma once

#include "platform/ui/UIProgress.h"

class CActSliderUI : public DuiLib::CSliderUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintStatusImage(HDC hDC) override;

    // Taken when 0 <= value <= the maximum and it differs from the current one.
    void SetActValue(int value);
    int GetActValue() const { return m_actValue; }
    DWORD GetActColor() const { return m_dwActColor; }
    // The rectangle of the activity bar at the current values (empty: none).
    RECT GetActRect();

private:
    DWORD m_dwActColor = 0; // 0: no bar
    int m_actValue = 0;
};
