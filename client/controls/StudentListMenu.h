// CStudentListMenu: the presenter's menu of operations on one roster row. Its
// choices go back to the row as notifications of the row's window.
#pragma once

#include "client/controls/BubbleMenu.h"

#include <memory>

class CStudentRowLink;

namespace DuiLib {
class CTabLayoutUI;
}

class CStudentListMenu : public CBubbleMenu
{
public:
    static constexpr const wchar_t* kClassName = L"__KRStudentListMenu__";

    // target: the row the choices go to (null once the row is gone); page:
    // the page of "OperatorTab" to show.
    CStudentListMenu(std::shared_ptr<CStudentRowLink> target, int page);

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void Notify(DuiLib::TNotifyUI& msg) override;

    // The notification a button of the menu sends to its row; null for a
    // control that is not a choice.
    static const wchar_t* NotificationFor(const wchar_t* buttonName);

protected:
    DuiLib::CDuiString GetSkinFile() override { return L"StudentListMenu.xml"; }
    void InitWindow() override;

private:
    void ShowPage();

    std::shared_ptr<CStudentRowLink> m_target;
    int m_page;
    DuiLib::CTabLayoutUI* m_operatorTab = nullptr;
};
