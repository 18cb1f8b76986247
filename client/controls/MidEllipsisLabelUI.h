// CMidEllipsisLabelUI: a label whose owner-written prefix gives way (shortened
// with an ellipsis) so that the text after it stays whole.
#pragma once

#include "platform/ui/UILabel.h"

#include <string>

class CMidEllipsisLabelUI : public DuiLib::CLabelUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void PaintText(HDC hDC) override;

    // Empty: the label paints as a plain label.
    void SetPrefix(const std::wstring& prefix);
    std::wstring GetPrefix() const { return m_prefix; }

private:
    std::wstring m_prefix;
};
