// CMainWnd's pen tool and microphone queue window: the pen tool made as a
// child at start, the stored pen handed to it, the session's pen kept in the
// store, and the queue window opened above its button.
#include "client/windows/MainWnd.h"

#include "client/core/DrawRecords.h"
#include "client/core/SessionContext.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/MicSeqWnd.h"
#include "client/windows/PenToolWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/WindowApi.h"

#include <memory>

namespace {

// Between the queue window's lower edge and its button.
constexpr int kMicQueueGap = 4;

} // namespace

void CMainWnd::CreatePenTool()
{
    // The window object deletes itself when its window is gone.
    auto* pen = new CPenToolWnd;
    m_penToolWnd = pen->CreatePenToolWindow(m_hWnd);
    if (!m_penToolWnd)
        delete pen;
}

void CMainWnd::UsePenStore()
{
    // Every pen made current from now on is kept for the next session.
    if (CSessionContext* context = CSessionContext::GetInstance())
        context->SetPenSaver([](const PenRecord& pen) { return CSqliteMgr::GetInstance()->SavePenInfo(pen); });
}

void CMainWnd::PostStoredPen()
{
    if (!m_penToolWnd || !IsWindow(m_penToolWnd))
        return;
    auto pen = std::make_unique<PenRecord>();
    CSqliteMgr::GetInstance()->GetPenInfo(*pen);
    if (PostMessageW(m_penToolWnd, WM_CLASSROOM_PEN_CHANGED, 0, reinterpret_cast<LPARAM>(pen.get())))
        pen.release();
}

void CMainWnd::OpenMicQueueWindow(const std::vector<ParticipantRecord>& queue)
{
    DuiLib::CControlUI* model = Find(L"TeacherModel");
    if (!model)
        return;
    // One queue window at a time: the one still open makes way for the new one.
    if (HWND old = FindWindowW(CMicSeqWnd::kClassName, nullptr))
        DestroyWindow(old);
    auto* wnd = new CMicSeqWnd;
    HWND hwnd = wnd->CreateMicSeqWindow(m_hWnd);
    if (!hwnd) {
        delete wnd;
        return;
    }
    auto copy = std::make_unique<std::vector<ParticipantRecord>>(queue);
    SendMessageW(hwnd, WM_CLASSROOM_MIC_QUEUE, 0, reinterpret_cast<LPARAM>(copy.release()));
    if (!IsWindow(hwnd))
        return;
    PlaceMicQueueWindow(hwnd);
    ::ShowWindow(hwnd, SW_SHOW);
}

void CMainWnd::PlaceMicQueueWindow(HWND queueWnd)
{
    RECT rc{};
    GetWindowRect(queueWnd, &rc);
    // The list opens just above the queue button at the foot of the left
    // panel, left edges aligned; it grows upwards as the queue grows.
    if (DuiLib::CControlUI* button = Find(L"MicListBtn"); button && button->IsVisible()) {
        POINT corner{button->GetPos().left, button->GetPos().top - kMicQueueGap};
        ClientToScreen(m_hWnd, &corner);
        MoveWindow(queueWnd, corner.x, corner.y - (rc.bottom - rc.top), rc.right - rc.left, rc.bottom - rc.top, FALSE);
        return;
    }
    // Without the button: its top-left corner at the left and bottom edge of "TeacherModel".
    DuiLib::CControlUI* model = Find(L"TeacherModel");
    if (!model)
        return;
    POINT corner{model->GetPos().left, model->GetPos().bottom};
    ClientToScreen(m_hWnd, &corner);
    MoveWindow(queueWnd, corner.x, corner.y, rc.right - rc.left, rc.bottom - rc.top, FALSE);
}
