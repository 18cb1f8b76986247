// CStudentListElement: one row of the roster: role icon, display name, its own
// copy of the participant's record, and the presenter's operations menu.
#pragma once

#include "client/controls/ListExUI.h"
#include "client/core/ParticipantRecord.h"

#include <functional>
#include <memory>

namespace DuiLib {
class CLabelUI;
}

class CStudentListElement;

// What an operations menu holds instead of the row: the row while it lives,
// null once it is gone, so a late choice finds nothing instead of freed memory.
class CStudentRowLink
{
public:
    explicit CStudentRowLink(CStudentListElement* row) : m_row(row) {}
    CStudentListElement* GetRow() const { return m_row; }

private:
    friend class CStudentListElement;
    CStudentListElement* m_row;
};

// Opens the operations menu for a row in place of the row's own
// CStudentListMenu (tests put a recorder here): the target link, the menu
// page, the anchor in the owner's client coordinates and the owner window;
// answers the menu's window or null.
using StudentMenuOpener =
    std::function<HWND(const std::shared_ptr<CStudentRowLink>& target, int page, POINT anchor, HWND owner)>;

class CStudentListElement : public DuiLib::CListContainerElementUI
{
public:
    CStudentListElement();
    // Takes its own copy of the record.
    explicit CStudentListElement(const ParticipantRecord& record);
    // Closes an open menu and frees the record.
    ~CStudentListElement() override;

    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    // The roster places every row again at each change: a row that only
    // moves notes the offset instead of laying out its insides, and they
    // catch up when they are next painted, searched or asked for.
    void SetPos(RECT rc, bool needInvalidate = true) override;
    DuiLib::CControlUI* FindControl(DuiLib::FINDCONTROLPROC proc, void* data, UINT flags) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;

    // The row's record (also its tag); null for a row made without one.
    ParticipantRecord* GetParticipant() const { return m_record.get(); }
    DuiLib::CControlUI* GetIcon() const
    {
        CatchUp();
        return m_icon;
    }
    DuiLib::CLabelUI* GetNameLabel() const
    {
        CatchUp();
        return m_name;
    }
    void SetItemStyle(const ItemBorderStyle& style) { m_style = style; }
    const ItemBorderStyle& GetItemStyle() const { return m_style; }
    HWND GetMenuWindow() const { return m_menuWnd; }
    std::shared_ptr<CStudentRowLink> GetLink() const { return m_link; }

    // Null: the row pops up its own CStudentListMenu.
    static void SetMenuOpener(StudentMenuOpener opener);

private:
    void BuildChildren();
    void OpenMenu(POINT pt);
    bool CanMoveInsides(const RECT& rc) const;
    // Moves the insides by the offset noted since their last placement.
    void CatchUp() const;

    DuiLib::CContainerUI* m_layout = nullptr; // owned by the row
    DuiLib::CControlUI* m_icon = nullptr;     // owned by the inner layout
    DuiLib::CLabelUI* m_name = nullptr;
    ItemBorderStyle m_style;
    std::unique_ptr<ParticipantRecord> m_record;
    std::shared_ptr<CStudentRowLink> m_link;
    HWND m_menuWnd = nullptr;
    // Whether the insides were laid out and nothing changed them since (the
    // name label's text may change its width); the offset they still owe.
    bool m_laidOut = false;
    mutable POINT m_owed{0, 0};
};
