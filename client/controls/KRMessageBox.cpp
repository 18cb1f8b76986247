// CKRMessageBox and ShowMessageBox.
#include "client/controls/KRMessageBox.h"

#include "client/controls/KRMBIcon.h"
#include "client/controls/KRMBText.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollBar.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <new>

using namespace DuiLib;

namespace {

// Builds a modal box from a skin and a Windows-style type value, fits it to its text and pumps
// messages until it closes. ShowMessageBox owns the object: creating the window leads to
// InitWindow, which finds the controls by name and fills them, and RunModal then waits for the
// end. Notify sizes the box on windowinit and turns a button click into the result. The result is
// kept in the object, so it can still be read once the window is gone.
constexpr DWORD kBoxStyle = 0x96C80000;
// MouseHookProc finds the box by this class and title, so the window must be created with the same
// two strings.
const wchar_t* const kBoxClass = L"__KRMessageBox__";
const wchar_t* const kBoxTitle = L"KRMessageBox";

// The hook of the box being shown (process-wide, as the box's flash needs).
HHOOK g_mouseHook = nullptr;

LRESULT MouseHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && (wParam == WM_NCLBUTTONDOWN || wParam == WM_NCRBUTTONDOWN)) {
        HWND box = FindWindowW(kBoxClass, kBoxTitle);
        auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
        RECT rc;
        if (box && info && IsWindowVisible(box) && GetWindowRect(box, &rc)) {
            const POINT& pt = info->pt;
            if (pt.x < rc.left || pt.x >= rc.right || pt.y < rc.top || pt.y >= rc.bottom)
                PostMessageW(box, WM_KRMB_FLASH, 0, MAKELPARAM(50, 5));
        }
    }
    return CallNextHookEx(g_mouseHook, code, wParam, lParam);
}

// Button set (low four bits) to page of "MBBtnTab".
int PageOfButtons(UINT type)
{
    switch (type & 0x0F) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 0;
    case 3:
        return 5;
    case 4:
        return 4;
    case 5:
        return 3;
    default:
        return 1;
    }
}

// Default button (bits 8 to 11), counted from 0.
int DefaultButton(UINT type)
{
    switch (type & 0xF00) {
    case 0x100:
        return 1;
    case 0x200:
        return 2;
    case 0x300:
        return 3;
    default:
        return 0;
    }
}

// Bits 4 to 7 choose the skin attribute. Null stands for no icon, and InitWindow tests for it
// before a string is built from it.
const wchar_t* IconAttribute(UINT type)
{
    switch (type & 0xF0) {
    case 0x10:
        return L"iconstop";
    case 0x20:
        return L"iconquestion";
    case 0x30:
        return L"iconexclamation";
    case 0x40:
        return L"iconinformation";
    case 0x50:
        return L"iconerror";
    case 0x60:
        return L"iconhand";
    case 0x70:
        return L"iconwarning";
    case 0x80:
        return L"iconasterisk";
    default:
        return nullptr;
    }
}

// Room a measured line gets so the wrap does not break it on rounding; and
// about a word's width over half a line, so the first half keeps its words.
constexpr int kWrapSlack = 4;
constexpr int kBalanceSlack = 48;

// compare stops at the end of the text, so a name shorter than the prefix is simply unequal.
bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

} // namespace

CKRMessageBox::CKRMessageBox(HWND owner, std::wstring text, std::wstring caption, UINT type)
    : m_owner(owner), m_text(std::move(text)), m_caption(std::move(caption)), m_type(type)
{
}

LPCTSTR CKRMessageBox::GetWindowClassName() const
{
    return kBoxClass;
}

CDuiString CKRMessageBox::GetSkinFolder()
{
    return L"skin\\";
}

CDuiString CKRMessageBox::GetSkinFile()
{
    return L"MessageBoxWnd.xml";
}

// The skin names these two classes, which the base is not expected to build. Without them the
// casts in InitWindow give null and the box is never filled.
CControlUI* CKRMessageBox::CreateControl(LPCTSTR className)
{
    if (wcscmp(className, L"KRMBIcon") == 0)
        return new CKRMBIcon;
    if (wcscmp(className, L"KRMBText") == 0)
        return new CKRMBText;
    return WindowImplBase::CreateControl(className);
}

void CKRMessageBox::InitWindow()
{
    m_captionTitle = dynamic_cast<CLabelUI*>(m_PaintManager.FindControl(L"CaptionTitle"));
    m_messageText = dynamic_cast<CKRMBText*>(m_PaintManager.FindControl(L"MessageText"));
    m_messageIcon = dynamic_cast<CKRMBIcon*>(m_PaintManager.FindControl(L"MessageIcon"));
    m_btnTab = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"MBBtnTab"));
    m_captionBkTab = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"CaptionBkTab"));
    // With any of the five missing, nothing is filled in; later users of these pointers test them
    // on their own.
    if (!m_captionTitle || !m_messageText || !m_messageIcon || !m_btnTab || !m_captionBkTab)
        return;

    m_captionTitle->SetText(m_caption);
    m_messageText->SetText(m_text);

    if (const wchar_t* icon = IconAttribute(m_type)) {
        m_messageIcon->SetBkImage(m_messageIcon->GetIconImage(icon));
    } else if (auto* iconTab = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"MBIconTab"))) {
        iconTab->SelectItem(1);
        iconTab->SetVisible(false); // the text takes the icon's column
    }

    int page = PageOfButtons(m_type);
    m_btnTab->SelectItem(page);
    wchar_t name[32];
    // Skin names count from 1, the helpers from 0. Type 0x134 has button set 4, so page 4, and
    // default button 1, which gives DefBtnTab5_2; its icon is iconexclamation.
    swprintf(name, 32, L"DefBtnTab%d_%d", page + 1, DefaultButton(m_type) + 1);
    if (auto* defTab = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(name))) {
        // The page is selected first so that the button to be focused is on the shown one.
        defTab->SelectItem(1);
        if (CControlUI* button = defTab->GetItemAt(1))
            button->SetFocus();
    }
}

void CKRMessageBox::Notify(TNotifyUI& msg)
{
    if (msg.sType == L"click" && msg.pSender) {
        std::wstring name = msg.pSender->GetName();
        int code = 0;
        if (name == L"closebtn")
            code = 8;
        else if (StartsWith(name, L"OkBtn"))
            code = 1;
        else if (StartsWith(name, L"CancelBtn"))
            code = 2;
        else if (StartsWith(name, L"AbortBtn"))
            code = 3;
        else if (StartsWith(name, L"RetryBtn"))
            code = 4;
        else if (StartsWith(name, L"IgnoreBtn"))
            code = 5;
        else if (StartsWith(name, L"YesBtn"))
            code = 6;
        else if (StartsWith(name, L"NoBtn"))
            code = 7;
        if (code != 0) {
            // Stored before closing, because RunModal returns m_result after the window has gone;
            // any other way of closing leaves it at 0.
            m_result = code;
            Close(static_cast<UINT>(code));
        }
    } else if (msg.sType == L"windowinit") {
        AdjustSize();
    }
}

void CKRMessageBox::AdjustSize()
{
    if (!m_messageText)
        return;
    SIZE init = m_PaintManager.GetInitSize();
    SIZE maxInfo = m_PaintManager.GetMaxInfo();
    SIZE minInfo = m_PaintManager.GetMinInfo();
    // The box never grows past the screen it is on.
    const RECT work = GetWorkArea(m_hWnd);
    if (work.right > work.left && work.bottom > work.top) {
        // The lower bound keeps each maximum at or above its minimum even on a tiny screen, which
        // std::clamp below requires.
        maxInfo.cx = std::max(std::min<int>(maxInfo.cx, work.right - work.left), static_cast<int>(minInfo.cx));
        maxInfo.cy = std::max(std::min<int>(maxInfo.cy, work.bottom - work.top), static_cast<int>(minInfo.cy));
    }
    int w0 = m_messageText->GetWidth();
    int h0 = m_messageText->GetHeight();
    int hi = m_messageIcon ? m_messageIcon->GetHeight() : 0;
    int c = std::max(hi, h0);

    // The window's surroundings of the text keep their size, so window limits turn into text
    // limits by a constant offset. With an initial width of 300, a text of 200 and limits of 260
    // and 500, the text may take 160 to 400. For the height, the taller of icon and text counts.
    int minTextW = minInfo.cx - init.cx + w0;
    int maxTextW = maxInfo.cx - init.cx + w0;
    int minTextH = minInfo.cy - init.cy + c;
    int maxTextH = maxInfo.cy - init.cy + c;

    SIZE measured = m_messageText->MeasureText();
    // A sentence that fits on one or two lines of the widest box keeps to
    // them instead of folding into the ratio's narrow block.
    const int line = m_messageText->SingleLineWidth();
    // A text with its own line breaks gives -1 here and so keeps the ratio's block.
    if (line > measured.cx && line <= 2 * maxTextW) {
        if (line + kWrapSlack <= maxTextW) {
            measured = m_messageText->MeasureText(line + kWrapSlack);
        } else {
            // Two lines of about equal length, unless that takes a third.
            measured = m_messageText->MeasureText(maxTextW);
            // With maxTextW 400, a line of 600 is tried at 600 / 2 + 48 = 348. If that needs no
            // more height than the wrap at 400, the narrower box wins.
            const SIZE halves = m_messageText->MeasureText(std::min(line / 2 + kBalanceSlack, maxTextW));
            if (halves.cy <= measured.cy)
                measured = halves;
        }
    }
    m_messageText->SetFixedWidth(measured.cx);
    m_messageText->SetFixedHeight(measured.cy);
    int fw = measured.cx;
    int fh = std::max(hi, static_cast<int>(measured.cy));

    int newW = -1;
    int newH = -1;
    // Any change of the text's size changes the window (within its limits):
    // a text grown inside the limits would otherwise be cut off.
    if (fw > 0 && fw != w0) {
        newW = init.cx - w0 + fw;
        if (newW > maxInfo.cx) {
            // The narrower wrap makes the text taller, so fh has to be taken again before the
            // height is settled below.
            measured = m_messageText->MeasureText(maxTextW);
            m_messageText->SetFixedWidth(measured.cx);
            m_messageText->SetFixedHeight(measured.cy);
            fh = std::max(hi, static_cast<int>(measured.cy));
            newW = maxInfo.cx;
        } else if (newW < minInfo.cx) {
            newW = minInfo.cx;
        }
    }
    if (fh > 0 && fh != c) {
        newH = init.cy - c + fh;
        if (newH > maxInfo.cy) {
            // Too tall for the box: the text keeps its height and scrolls.
            ScrollText(maxTextH, maxTextW);
            // The scroll bar widens the text's area, so the window may have to grow even where
            // newW is still -1. ScrollText can also give up, leaving m_textScroll null.
            if (m_textScroll)
                newW = std::max(newW, std::clamp<int>(init.cx - w0 + m_textScroll->GetFixedWidth(), minInfo.cx,
                                                      maxInfo.cx));
            newH = maxInfo.cy;
        } else if (newH < minInfo.cy) {
            newH = minInfo.cy;
        }
    }
    // The window stops at its minimum, so a narrower text leaves spare width, and the skin's side
    // controls are shown. The fixed width is read again because ScrollText may have rewrapped the
    // text.
    if (m_messageText->GetFixedWidth() < minTextW) {
        if (CControlUI* left = m_PaintManager.FindControl(L"LeftAlignCtrl"))
            left->SetVisible(true);
        if (CControlUI* right = m_PaintManager.FindControl(L"RightAlignCtrl"))
            right->SetVisible(true);
    }
    if (m_messageText->GetFixedHeight() < minTextH) {
        if (CControlUI* top = m_PaintManager.FindControl(L"TopAlignCtrl"))
            top->SetVisible(true);
        if (CControlUI* bottom = m_PaintManager.FindControl(L"BottomAlignCtrl"))
            bottom->SetVisible(true);
        if (CControlUI* area = m_PaintManager.FindControl(L"PromptAreaHorz"))
            area->SetFixedHeight(std::max(m_messageText->GetFixedHeight(), hi));
    }
    if (newW != -1 || newH != -1) {
        ResizeClient(newW, newH);
        KeepOnScreen();
    }
}

void CKRMessageBox::ScrollText(int height, int maxWidth)
{
    auto* parent = dynamic_cast<CContainerUI*>(m_messageText->GetParent());
    if (!parent || m_textScroll)
        return;
    auto scroll = std::make_unique<CVerticalLayoutUI>();
    scroll->SetName(L"MessageTextScroll");
    scroll->EnableScrollBar(true, false);
    CScrollBarUI* bar = scroll->GetVerticalScrollBar();
    const int barWidth = bar ? bar->GetFixedWidth() : 0;
    // Room for the bar beside the text, within the widest text the box takes.
    if (m_messageText->GetFixedWidth() + barWidth > maxWidth) {
        // A text of 390 with a bar of 16 exceeds 400 and is rewrapped at 384. The floor of 1
        // matters: a negative limit would switch MeasureText to its ratio rule.
        SIZE measured = m_messageText->MeasureText(std::max(maxWidth - barWidth, 1));
        m_messageText->SetFixedWidth(measured.cx);
        m_messageText->SetFixedHeight(measured.cy);
    }
    scroll->SetFixedWidth(m_messageText->GetFixedWidth() + barWidth);
    scroll->SetFixedHeight(height);
    const int index = parent->GetItemIndex(m_messageText);
    const bool autoDestroy = parent->IsAutoDestroy();
    // Removing a child from an auto-destroying container deletes it, and the text is still needed.
    // The parent's own setting returns right after the removal.
    parent->SetAutoDestroy(false);
    parent->RemoveAt(index);
    parent->SetAutoDestroy(autoDestroy);
    m_textScroll = scroll.get();
    if (!parent->AddAt(scroll.release(), index)) {
        delete m_textScroll; // not added: still ours
        m_textScroll = nullptr;
        parent->AddAt(m_messageText, index);
        return;
    }
    m_textScroll->Add(m_messageText);
}

void CKRMessageBox::KeepOnScreen()
{
    RECT rc;
    if (!GetWindowRect(m_hWnd, &rc))
        return;
    const RECT work = GetWorkArea(m_hWnd);
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    // On a work area from 0 to 1920, a box 500 wide at 1600 moves to 1420. The left and top bounds
    // are applied last, so a box larger than the area keeps its top left corner in view.
    const int x = std::max<int>(work.left, std::min<int>(rc.left, work.right - w));
    const int y = std::max<int>(work.top, std::min<int>(rc.top, work.bottom - h));
    if (x != rc.left || y != rc.top)
        SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CKRMessageBox::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    if (msg == WM_KRMB_FLASH) {
        // With a period of 50 and a count of 5, five ticks switch the caption page and the sixth
        // puts back page 0 and stops the timer, after about 300 ms. A new flash during that time
        // restarts both.
        SetTimer(m_hWnd, kFlashTimerId, LOWORD(static_cast<uintptr_t>(lParam)), nullptr);
        m_flashCount = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
    } else if (msg == WM_TIMER && wParam == kFlashTimerId) {
        if (m_flashCount <= 0) {
            if (m_captionBkTab)
                m_captionBkTab->SelectItem(0);
            KillTimer(m_hWnd, kFlashTimerId);
        } else if (m_captionBkTab) {
            m_captionBkTab->SelectItem(m_captionBkTab->GetCurSel() == 0 ? 1 : 0);
        }
        --m_flashCount;
    }
    return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
}

int CKRMessageBox::RunModal()
{
    // A copy of the handle, so that the loop can test the window without relying on the member
    // once it is destroyed.
    HWND box = m_hWnd;
    if (!box)
        return 0;
    // Asks Windows for the real owner: where m_owner is a child window, that is its top-level
    // window, the one to disable.
    HWND owner = GetWindow(box, GW_OWNER);
    ::ShowWindow(box, SW_SHOWNORMAL);
    if (owner)
        EnableWindow(owner, FALSE);
    MSG msg;
    bool quit = false;
    while (IsWindow(box)) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            quit = true;
            break;
        }
        // A disabled window cannot be activated, so the owner is enabled before the box goes away;
        // otherwise Windows might activate another program's window.
        if (msg.message == WM_CLOSE && msg.hwnd == box && owner) {
            EnableWindow(owner, TRUE);
            SetFocus(owner);
        }
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (owner) {
        // Covers the endings that pass no queued WM_CLOSE through the loop, such as a direct
        // destroy or a quit.
        EnableWindow(owner, TRUE);
        SetFocus(owner);
    }
    if (quit) {
        // The box ends on the quit of the whole loop; the outer loop needs it too.
        if (IsWindow(box))
            DestroyWindow(box);
        PostQuitMessage(static_cast<int>(msg.wParam));
    }
    return m_result;
}

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    std::unique_ptr<CKRMessageBox> box(new (std::nothrow) CKRMessageBox(owner, text, caption, type));
    if (!box)
        return 0;
    if (!box->Create(box->GetOwnerWindow(), kBoxTitle, kBoxStyle, 0))
        return 0;
    box->CenterWindow();

    // Each box removes the hook it installed and gives back the one it found,
    // so a box shown from another box's loop leaves the outer one working.
    HHOOK outerHook = g_mouseHook;
    HHOOK ownHook = SetWindowsHookExW(WH_MOUSE, MouseHookProc, nullptr, 0);
    g_mouseHook = ownHook;
    int result = box->RunModal();
    box.reset();
    UnhookWindowsHookEx(ownHook);
    g_mouseHook = outerHook;
    return result;
}
