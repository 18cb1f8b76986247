// COneClickBtnUI: a button that disables itself for a while after each click,
// so a request cannot be sent twice in a row.
#pragma once

#include "platform/ui/UIButton.h"

#include <cstdint>

class COneClickBtnUI : public DuiLib::CButtonUI
{
public:
    static constexpr UINT kPauseTimer = 100;

    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void SetVisible(bool visible = true) override;
    void DoEvent(DuiLib::TEventUI& event) override;

    // Milliseconds the button stays disabled after a click; 0 = no pause.
    void SetClickElapse(uint32_t ms) { m_clickElapse = ms; }
    uint32_t GetClickElapse() const { return m_clickElapse; }

private:
    void EndPause();

    uint32_t m_clickElapse = 0;
};
