// CMainWnd's pen tool and microphone queue window: the pen tool made as a
// child at start, the stored pen handed to it, the session's pen kept in the
// store, and the queue window opened under the teacher's bar.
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
    // Its top-left corner at the left and bottom edge of "TeacherModel", its size kept.
    POINT corner{model->GetPos().left, model->GetPos().bottom};
    ClientToScreen(m_hWnd, &corner);
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    MoveWindow(hwnd, corner.x, corner.y, rc.right - rc.left, rc.bottom - rc.top, FALSE);
    ::ShowWindow(hwnd, SW_SHOW);
}
