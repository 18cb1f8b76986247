// CMicSeqWnd: the queue's three lists filled in turn, the window's height
// following the queue, and the presenter's invite or stop for one row.
#include "client/windows/MicSeqWnd.h"

#include "client/controls/MicElementUI.h"
#include "client/controls/MicListUI.h"
#include "client/core/TextHelpers.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIBase.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>
#include <memory>

namespace {

constexpr DWORD kPopupStyle = 0x96000000; // popup, visible, clip siblings
constexpr int kLists = 3;
constexpr int kBorder = 2;
constexpr WPARAM kMicInvite = 1;
constexpr WPARAM kMicStop = 2;

} // namespace

CMicSeqWnd::CMicSeqWnd() = default;

CMicSeqWnd::~CMicSeqWnd() = default;

HWND CMicSeqWnd::CreateMicSeqWindow(HWND owner)
{
    return Create(owner, L"MicListWnd", kPopupStyle, WS_EX_TOOLWINDOW);
}

void CMicSeqWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

int CMicSeqWnd::ClientHeightFor(int rows)
{
    return std::min(rows, kVisibleRows) * kRowHeight + kBorder;
}

void CMicSeqWnd::InitWindow()
{
    m_parent = GetParent(m_hWnd);
}

DuiLib::CControlUI* CMicSeqWnd::CreateControl(LPCTSTR className)
{
    if (className && DuiLib::EqualsNoCase(className, L"MicList"))
        return new CMicListUI;
    return nullptr;
}

void CMicSeqWnd::FillQueue(const std::vector<ParticipantRecord>& queue)
{
    auto* pages = dynamic_cast<DuiLib::CTabLayoutUI*>(m_PaintManager.FindControl(L"mainui"));
    if (!pages)
        return;
    // Successive fills take the three lists in turn.
    const std::wstring name = FormatWide(L"MicSeqList%02d", m_fills % kLists);
    ++m_fills;
    auto* list = dynamic_cast<CMicListUI*>(m_PaintManager.FindControl(name.c_str()));
    if (!list)
        return;
    const int rows = list->Fill(queue);
    pages->SelectItem(list);
    // The window hangs above its button: the lower edge stays where it is.
    RECT before{};
    GetWindowRect(m_hWnd, &before);
    ResizeClient(-1, ClientHeightFor(rows));
    RECT after{};
    GetWindowRect(m_hWnd, &after);
    if (after.bottom != before.bottom)
        SetWindowPos(m_hWnd, nullptr, after.left, before.bottom - (after.bottom - after.top), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // An empty queue closes the window.
    if (rows == 0)
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void CMicSeqWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (msg.sType == L"micstatechanged") {
        // The row's user travels by value: a refill since does not matter.
        const uint32_t userId = MicStateUserId(msg.lParam);
        if (m_parent)
            PostMessageW(m_parent, WM_CLASSROOM_MIC_STATE, msg.wParam == 1 ? kMicInvite : kMicStop,
                         static_cast<LPARAM>(userId));
        return;
    }
    WindowImplBase::Notify(msg);
}

LRESULT CMicSeqWnd::HandleCustomMessage(UINT msg, WPARAM, LPARAM lParam, BOOL& handled)
{
    if (msg == WM_CLASSROOM_MIC_QUEUE) {
        std::unique_ptr<std::vector<ParticipantRecord>> queue(reinterpret_cast<std::vector<ParticipantRecord>*>(lParam));
        if (queue)
            FillQueue(*queue);
        handled = TRUE;
        return 0;
    }
    if (msg == WM_KILLFOCUS) {
        // The popup goes once the presenter looks elsewhere.
        Close();
        handled = TRUE;
        return 1;
    }
    handled = FALSE;
    return 0;
}
