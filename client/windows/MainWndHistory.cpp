// CMainWnd: the option menu's chat history and about dialogs, each open at most once.
#include "client/windows/AboutWnd.h"
#include "client/windows/ChatRecordWnd.h"
#include "client/windows/MainWnd.h"

#include "platform/ui/WindowApi.h"

#include <memory>

namespace {

constexpr DWORD kDialogStyle = 0x96C80000;

// Makes, centres and shows the dialog owned by `owner`; a window that cannot
// be made is freed here.
template <typename Wnd>
void OpenDialog(HWND owner, std::unique_ptr<Wnd> wnd)
{
    if (!wnd->Create(owner, L"", kDialogStyle, 0))
        return;
    Wnd* shown = wnd.release(); // deletes itself when its window is gone
    shown->CenterWindow();
    shown->ShowWindow(true);
}

} // namespace

bool CMainWnd::OnHistoryOptionMenu(WPARAM code)
{
    if (code == 2) {
        if (!FindWindowW(CChatRecordWnd::kClassName, nullptr))
            OpenDialog(m_hWnd, std::make_unique<CChatRecordWnd>());
        return true;
    }
    if (code == 4) {
        if (!FindWindowW(CAboutWnd::kClassName, nullptr))
            OpenDialog(m_hWnd, std::make_unique<CAboutWnd>());
        return true;
    }
    return false;
}
