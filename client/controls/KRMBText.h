// CKRMBText: the message box's text: a disabled edit that paints in its
// enabled colour and can measure itself into a block of a given
// width-to-height ratio.
#pragma once

#include "platform/ui/UIEdit.h"

class CKRMBText : public DuiLib::CEditUI
{
public:
    CKRMBText();
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    SIZE EstimateSize(SIZE available) override;
    void PaintText(HDC hDC) override;

    // The size the text needs (text padding included): by the ratio rule when
    // widthLimit is negative, else wrapped at widthLimit.
    SIZE MeasureText(int widthLimit = -1);
    // The width of the text on one line (text padding included); -1 when it
    // holds a line break of its own.
    int SingleLineWidth();
    double GetTextXYRate() const { return m_textXYRate; }
    bool IsAutoAdopted() const { return m_autoAdopted; }

private:
    double m_textXYRate = 1.0;
    bool m_autoAdopted = false;
};
