// CMicElementUI: one row of the microphone queue: the participant's name, an
// "[Connecting]" mark for invited users and a button that gives or takes back
// the microphone ("micstatechanged", queued, from the owning list).
#pragma once

#include "client/core/ParticipantRecord.h"
#include "platform/ui/UIList.h"

#include <cstdint>

// "micstatechanged" carries the row's user and role by value in lParam, so a
// refill of the list before the queued note is handled frees nothing it needs.
inline LPARAM MakeMicStateParam(uint32_t userId, uint8_t role)
{
    return static_cast<LPARAM>((static_cast<uint64_t>(role) << 32) | userId);
}
inline uint32_t MicStateUserId(LPARAM lParam)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(lParam) & 0xFFFFFFFFu);
}
inline uint8_t MicStateRole(LPARAM lParam)
{
    return static_cast<uint8_t>((static_cast<uint64_t>(lParam) >> 32) & 0xFF);
}

class CMicElementUI : public DuiLib::CListElementUI
{
public:
    explicit CMicElementUI(const ParticipantRecord& record);

    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;
    DuiLib::CDuiString GetToolTip() const override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;

    ParticipantRecord GetRecord() const { return m_record; }
    // The button's label and the status mark for the row's role (empty: none).
    std::wstring GetButtonText() const;
    std::wstring GetStatusText() const;
    // The button's colour in its current state.
    DWORD GetButtonColor() const;
    const RECT& GetButtonRect() const { return m_rcButton; }
    const RECT& GetNameRect() const { return m_rcName; }
    UINT GetButtonState() const { return m_uButtonState; }
    bool IsRowHot() const { return (m_uItemState & DuiLib::UISTATE_HOT) != 0; }

private:
    bool InButton(POINT pt) const;

    ParticipantRecord m_record;
    UINT m_uButtonState = 0;
    RECT m_rcButton;
    RECT m_rcName;
};
