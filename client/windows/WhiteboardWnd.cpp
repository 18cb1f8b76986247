// CWhiteboardWnd: the tabs and boards of the whiteboard, the board switches
// it reports to the main window, strokes forwarded as PaintChangeRecords and
// boards rebuilt from the annotation store.
#include "client/windows/WhiteboardWnd.h"

#include "client/classroom/PaintObjStore.h"
#include "client/controls/PaintControlUI.h"
#include "client/controls/PaintControls.h"
#include "client/core/DrawRecords.h"
#include "client/core/SessionContext.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIBase.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/WindowApi.h"

#include <cwchar>
#include <memory>
#include <string>

namespace {

// Runs a child window of numbered tabs and boards in which tab N, board N and layout item N - 1
// belong together by control name. Clicks and WM_CLASSROOM_COMMAND both end in selecting a tab;
// the tab's own notification then turns the layout and reports the switch, so OnTabSelected
// handles both. Finished strokes leave as owned records posted to the main window, while reload
// commands replace a board's content with copies from the store. m_visibleTabs counts the tabs
// shown so far and only grows.
constexpr DWORD kChildStyle = 0x56000000; // child, visible, clip siblings and children
constexpr int kBoards = 4;
constexpr int kMaxTabNumber = 10;
constexpr uint8_t kTargetWhiteboard = 2;
constexpr uint8_t kKindWhiteboard = 2;

// The number after `prefix` in a control name ("Tab3" -> 3); 0 when the
// name does not start with it or no number follows.
int NumberAfter(const std::wstring& name, const wchar_t* prefix)
{
    const size_t length = wcslen(prefix);
    if (name.compare(0, length, prefix) != 0 || name.size() == length)
        return 0;
    int n = 0;
    for (size_t i = length; i < name.size(); ++i) {
        // Testing n before the multiply bounds it, so a long run of digits cannot overflow:
        // "Tab123" stops at the 3 with n = 12 and gives 0. Two-digit numbers such as 99 still
        // pass, so callers check the range.
        if (name[i] < L'0' || name[i] > L'9' || n > kMaxTabNumber)
            return 0;
        n = n * 10 + (name[i] - L'0');
    }
    return n;
}

std::wstring Numbered(const wchar_t* prefix, int n)
{
    return prefix + std::to_wstring(n);
}

HWND MainWindow()
{
    CSessionContext* context = CSessionContext::GetInstance();
    return context ? context->m_mainWnd : nullptr;
}

} // namespace

CWhiteboardWnd::CWhiteboardWnd()
{
    RegisterWindowMessageRelease();
}

CWhiteboardWnd::~CWhiteboardWnd() = default;

HWND CWhiteboardWnd::CreateWhiteboardWindow(HWND parent, LPCTSTR name)
{
    HWND hwnd = Create(parent, name, kChildStyle, 0);
    // The style carries the visible bit, so the window is hidden straight after it is made.
    if (hwnd)
        ::ShowWindow(hwnd, SW_HIDE);
    return hwnd;
}

void CWhiteboardWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

DuiLib::CControlUI* CWhiteboardWnd::CreateControl(LPCTSTR className)
{
    if (className && DuiLib::EqualsNoCase(className, L"PaintControl"))
        return CreatePaintControl(className);
    return nullptr;
}

void CWhiteboardWnd::InitWindow()
{
    // One board to begin with; the others come with "AddTabBtn".
    for (int n = 1; n <= kBoards; ++n) {
        if (DuiLib::COptionUI* tab = Tab(n)) {
            tab->SetVisible(n <= m_visibleTabs);
            // The second argument keeps this from raising "selectchanged", so setup reports no
            // switch to the main window; the layout is therefore set directly below.
            tab->Selected(n == 1, false);
        }
    }
    if (auto* boards = Boards())
        boards->SelectItem(0);
}

DuiLib::COptionUI* CWhiteboardWnd::Tab(int n)
{
    DuiLib::CControlUI* control = m_PaintManager.FindControl(Numbered(L"Tab", n).c_str());
    return control ? static_cast<DuiLib::COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}

CPaintControlUI* CWhiteboardWnd::Board(int n)
{
    DuiLib::CControlUI* control = m_PaintManager.FindControl(Numbered(L"Wb", n).c_str());
    return control ? static_cast<CPaintControlUI*>(control->GetInterface(L"PaintControl")) : nullptr;
}

DuiLib::CTabLayoutUI* CWhiteboardWnd::Boards()
{
    DuiLib::CControlUI* control = m_PaintManager.FindControl(L"SwitchWhiteboardTabs");
    return control ? static_cast<DuiLib::CTabLayoutUI*>(control->GetInterface(L"TabLayout")) : nullptr;
}

void CWhiteboardWnd::AddTab()
{
    if (m_visibleTabs >= kBoards)
        return;
    ++m_visibleTabs;
    if (DuiLib::COptionUI* tab = Tab(m_visibleTabs)) {
        tab->SetVisible(true);
        tab->Selected(true); // its "selectchanged" shows the board and tells the main window
    }
    // The fourth tab is the last one, so the button is disabled with it.
    if (m_visibleTabs > 3) {
        if (DuiLib::CControlUI* add = m_PaintManager.FindControl(L"AddTabBtn"))
            add->SetEnabled(false);
    }
}

void CWhiteboardWnd::SelectBoard(int n)
{
    if (n < 1 || n > kBoards)
        return;
    DuiLib::COptionUI* tab = Tab(n);
    if (!tab)
        return;
    // With one tab showing, n = 2 is the next hidden tab and goes to AddTab, which also keeps the
    // count and the button in step; a tab already showing is just selected.
    if (tab->IsVisible() || n != m_visibleTabs + 1)
        tab->Selected(true);
    else
        AddTab();
}

void CWhiteboardWnd::OnTabSelected(DuiLib::CControlUI* sender)
{
    // The group's other tab reports its unselection too; only the chosen one counts.
    auto* tab = static_cast<DuiLib::COptionUI*>(sender->GetInterface(L"Option"));
    if (!tab || !tab->IsSelected())
        return;
    const int n = NumberAfter(sender->GetName(), L"Tab");
    if (n < 1 || n > kMaxTabNumber)
        return;
    // Layout items count from 0: "Tab3" shows item 2.
    if (auto* boards = Boards())
        boards->SelectItem(n - 1);
    // This is also reached when the switch came in as UI_WBTAB_CHANGED, because SelectBoard works
    // through the tab.
    if (HWND main = MainWindow())
        PostMessageW(main, WM_CLASSROOM_COMMAND, UI_WBTAB_CHANGED, static_cast<LPARAM>(n));
}

void CWhiteboardWnd::ReloadBoard(uint64_t docId, int board)
{
    if (docId != 0 || board < 1 || board > kBoards)
        return;
    CPaintControlUI* control = Board(board);
    if (!control)
        return;
    // The copies belong to this method and are freed right after loading, so the board must not
    // keep the pointers.
    std::vector<DrawRecord*> copies;
    CPaintObjStore::GetInstance().CopyItems(kKindWhiteboard, 0, static_cast<uint16_t>(board), copies);
    control->LoadDrawRecords(copies); // an empty copy empties the board
    FreeDrawRecordCopies(copies);
}

void CWhiteboardWnd::SetDrawEnabled(bool on)
{
    for (int n = 1; n <= kBoards; ++n) {
        CPaintControlUI* board = Board(n);
        // A board already in the wanted state is skipped, so a repeated command does not touch a
        // stroke being drawn.
        if (!board || board->IsDrawEnabled() == on)
            continue;
        board->SetDrawEnabled(on);
        if (!on && board->IsStrokeInProgress()) {
            // What was drawn so far stays and goes to the room.
            board->SetStrokeInProgress(false);
            ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
            board->EndStroke();
            board->Invalidate();
        }
    }
}

void CWhiteboardWnd::OnStroke(DuiLib::TNotifyUI& msg)
{
    // Ownership is taken before any check, so each early return frees the stroke.
    std::unique_ptr<StrokeRecord> stroke(reinterpret_cast<StrokeRecord*>(msg.lParam));
    if (!stroke || !msg.pSender || wcscmp(msg.pSender->GetClass(), L"PaintControlUI") != 0)
        return;
    const int board = NumberAfter(msg.pSender->GetName(), L"Wb");
    if (board < 1)
        return;
    HWND main = MainWindow();
    if (!main)
        return;
    const RECT& area = msg.pSender->GetPos();
    auto change = std::make_unique<PaintChangeRecord>();
    change->m_target = kTargetWhiteboard;
    change->m_operation = static_cast<uint8_t>(msg.wParam);
    change->m_page = static_cast<uint16_t>(board);
    change->m_docId = 0;
    // The board's size goes along with the stroke, cut to 16 bits per side.
    change->m_width = static_cast<uint16_t>(area.right - area.left);
    change->m_height = static_cast<uint16_t>(area.bottom - area.top);
    change->m_stroke.Assign(*stroke);
    // Once posted, the record belongs to the receiver. If posting fails, release is skipped and
    // the unique_ptr frees it.
    if (PostMessageW(main, WM_CLASSROOM_PAINT_CHANGED, 0, reinterpret_cast<LPARAM>(change.get())))
        change.release();
}

void CWhiteboardWnd::Notify(DuiLib::TNotifyUI& msg)
{
    // Handled before the sender check because msg.lParam carries a record that OnStroke must free
    // even without a sender.
    if (msg.sType == L"painobjchanged") {
        OnStroke(msg);
        return;
    }
    if (!msg.pSender)
        return;
    const std::wstring name = msg.pSender->GetName();
    if (msg.sType == L"click" && name == L"AddTabBtn") {
        AddTab();
    } else if (msg.sType == L"selectchanged") {
        // A "selectchanged" from other controls ends here and does not reach the base class.
        if (name.compare(0, 3, L"Tab") == 0 && wcscmp(msg.pSender->GetClass(), L"OptionUI") == 0)
            OnTabSelected(msg.pSender);
    } else {
        WindowImplBase::Notify(msg);
    }
}

LRESULT CWhiteboardWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    if (msg != WM_CLASSROOM_COMMAND) {
        handled = FALSE;
        return 0;
    }
    handled = TRUE; // sub-codes not meant for the whiteboard are dropped
    switch (wParam) {
    case UI_PAINT_CHANGED: {
        // The type must match the one FreeWindowMessageRecord deletes for this sub-code, as either
        // may end up freeing the record.
        std::unique_ptr<PageNotifyRecord> page(reinterpret_cast<PageNotifyRecord*>(lParam));
        if (page)
            ReloadBoard(page->m_docId, page->m_value);
        break;
    }
    case UI_PAINT_REFRESH:
        for (int n = 1; n <= kBoards; ++n)
            ReloadBoard(0, n);
        break;
    case UI_WBTAB_CHANGED:
        // The range is tested on the full LPARAM, before the cast to int could drop high bits.
        if (lParam >= 1 && lParam <= kBoards)
            SelectBoard(static_cast<int>(lParam));
        break;
    case UI_PAINT_LOCK:
        // Despite the sub-code's name, a nonzero lParam turns drawing on and 0 turns it off.
        SetDrawEnabled(lParam != 0);
        break;
    case UI_WB_TABAREA:
        if (DuiLib::CControlUI* area = m_PaintManager.FindControl(L"TabArea"))
            area->SetVisible(lParam != 0);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CWhiteboardWnd::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // The board lives inside the main window: Escape must not close it.
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        // Return is swallowed as well; other keys go on to the base class.
        handled = true;
        return 0;
    }
    return WindowImplBase::MessageHandler(msg, wParam, lParam, handled);
}
