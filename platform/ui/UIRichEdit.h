// CRichEditUI: a formatted text box (a native text editor of the backend over
// the control): character and paragraph formats, selection and replacement,
// read-only, a text limit, scrolling to the end, animated GIF images
// (InsertGif) and GetData, which writes each image back as its emoticon code.
//
// Not done here: undo groups (canUndo is ignored), OLE objects other than
// images, and the limit against typing (the limit holds for text set or
// inserted by code; typing is cut back to it afterwards).
#pragma once

#include "platform/ui/UIContainer.h"

#include <memory>

struct CHARFORMAT2W
{
    UINT cbSize = sizeof(CHARFORMAT2W);
    DWORD dwMask = 0;
    DWORD dwEffects = 0;
    LONG yHeight = 0; // twips
    LONG yOffset = 0;
    COLORREF crTextColor = 0; // 0x00BBGGRR
    BYTE bCharSet = 0;
    BYTE bPitchAndFamily = 0;
    wchar_t szFaceName[32] = {};
};

struct PARAFORMAT2
{
    UINT cbSize = sizeof(PARAFORMAT2);
    DWORD dwMask = 0;
    LONG dxStartIndent = 0; // twips
    LONG dxRightIndent = 0;
    LONG dxOffset = 0;
    WORD wAlignment = 0;
    LONG dySpaceBefore = 0;
    LONG dySpaceAfter = 0;
    LONG dyLineSpacing = 0;
    BYTE bLineSpacingRule = 0;
};

constexpr DWORD CFM_BOLD = 0x00000001;
constexpr DWORD CFM_ITALIC = 0x00000002;
constexpr DWORD CFM_UNDERLINE = 0x00000004;
constexpr DWORD CFM_FACE = 0x20000000;
constexpr DWORD CFM_COLOR = 0x40000000;
constexpr DWORD CFM_SIZE = 0x80000000;
constexpr DWORD CFE_BOLD = 0x00000001;
constexpr DWORD CFE_ITALIC = 0x00000002;
constexpr DWORD CFE_UNDERLINE = 0x00000004;
constexpr DWORD CFE_AUTOCOLOR = 0x40000000;
constexpr DWORD PFM_STARTINDENT = 0x00000001;
constexpr DWORD PFM_RIGHTINDENT = 0x00000002;
constexpr DWORD PFM_SPACEBEFORE = 0x00000040;
constexpr DWORD PFM_SPACEAFTER = 0x00000080;
constexpr DWORD PFM_LINESPACING = 0x00000100;

namespace DuiLib {

class CRichEditUI : public CContainerUI
{
public:
    CRichEditUI();
    ~CRichEditUI() override;
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    bool IsReadOnly() const;
    void SetReadOnly(bool readOnly = true);
    bool IsWantReturn() const;
    void SetWantReturn(bool wantReturn = true);
    LONG GetLimitText() const;
    void SetLimitText(LONG chars);
    long GetTextLength() const;

    CDuiString GetText() const override;
    void SetText(const CDuiString& text) override;
    // The text with every inserted image written as "[\name]" (its GIF's file
    // name up to the first dot) and every typed "[" as "/[".
    CDuiString GetData() const;

    // Character positions; end -1 means the end of the text.
    void GetSel(long& start, long& end) const;
    int SetSel(long start, long end);
    int SetSelAll();
    int SetSelNone();
    CDuiString GetSelText() const;
    CDuiString GetTextRange(long start, long end) const;
    void ReplaceSel(const CDuiString& text, bool canUndo = false);
    // Deletes the selection.
    void Clear();

    bool SetDefaultCharFormat(const CHARFORMAT2W& cf);
    bool SetSelectionCharFormat(const CHARFORMAT2W& cf);
    bool GetSelectionCharFormat(CHARFORMAT2W& cf) const;
    // For the paragraphs of the selection (at the caret: the one being written).
    bool SetParaFormat(const PARAFORMAT2& pf);

    // The image files the text holds, each animated once for all its places;
    // a file no longer in the text (cut, or replaced with it) stops animating
    // and is let go.
    int GetImageCount() const;

    // Edits between the two are laid out and reported once, at the end (as
    // WM_SETREDRAW off and on around them); pairs may nest.
    void BeginBatch();
    void EndBatch();

    // Inserts an animated GIF at the caret; false when the file is no image.
    bool InsertGif(const CDuiString& path);
    // Scrolls to the end.
    void EndDown() override;
    void HomeUp() override;

    void DoInit() override;
    void SetPos(RECT rc, bool needInvalidate = true) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetEnabled(bool enable = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_bReadOnly = false;
    bool m_bWantReturn = false;
    LONG m_lTextLimit = 32767;
    DWORD m_dwTextColor = 0;
    int m_iFont = -1;
    RECT m_rcTextPadding;
};

} // namespace DuiLib
