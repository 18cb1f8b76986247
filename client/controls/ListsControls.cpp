// Skin-tag factory of the list controls.
#include "client/controls/ListsControls.h"

#include "client/controls/ListExUI.h"
#include "client/controls/MicListUI.h"
#include "client/controls/PageCtrlUI.h"
#include "client/controls/StudentList.h"

// Compares the tag with one name after another and creates the control of the first match; a null
// tag is turned away before any comparison, and an unknown one falls through to null.
DuiLib::CControlUI* CreateListsControl(LPCTSTR tag)
{
    if (!tag)
        return nullptr;
    if (DuiLib::EqualsNoCase(tag, L"KRListEx"))
        return new CListExUI();
    if (DuiLib::EqualsNoCase(tag, L"KRPageCtrl"))
        return new CPageCtrlUI();
    if (DuiLib::EqualsNoCase(tag, L"KRStudentList"))
        return new CStudentList();
    if (DuiLib::EqualsNoCase(tag, L"MicList"))
        return new CMicListUI();
    return nullptr;
}
