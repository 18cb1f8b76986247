// CDialogBuilder: builds a control tree from a skin XML file: the <Window>
// element's attributes, <Font> and <Default> entries go to the manager, every
// other element becomes a control (built-in tags first, then the callback's
// CreateControl). Errors are logged and answer null; unknown tags are
// skipped with their children.
#pragma once

#include "platform/ui/UIControl.h"

namespace DuiLib {

class IDialogBuilderCallback
{
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(LPCTSTR className) = 0;
};

class CDialogBuilder
{
public:
    // xml: a file path (absolute, or relative to the manager's resource
    // folder), or the XML text itself when it starts with '<'.
    CControlUI* Create(const CDuiString& xml, LPCTSTR type = nullptr, IDialogBuilderCallback* callback = nullptr,
                       CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
    CDuiString GetLastErrorMessage() const { return m_lastError; }

private:
    CDuiString m_lastError;
};

} // namespace DuiLib
