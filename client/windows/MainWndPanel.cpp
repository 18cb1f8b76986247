// CMainWnd: the control panel, its toggle button and the vice-screen cover:
// made with the window, placed and shown by role, and the speaker's strip.
#include "client/windows/MainWnd.h"

#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/CpBtnWnd.h"
#include "client/windows/ViceScreenCoverWnd.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

#include <memory>

namespace {

constexpr DWORD kPopupStyle = 0x96C80000;
// The panel over the window's bottom while "LiveArea" has no size yet.
constexpr int kPanelFallbackLeft = 13;
constexpr int kPanelFallbackRise = 160;
constexpr int kPanelFallbackRight = 263;

// An inverted rectangle counts as empty as well as a zero one, so a control that has not been laid
// out yet, with {0,0,0,0}, is caught too.
bool IsEmptyRect(const RECT& rc)
{
    return rc.right <= rc.left || rc.bottom <= rc.top;
}

} // namespace

// Hands out m_panel only while its window handle is live. The object is deleted together with its
// window and m_panel is not cleared here, so callers must come through this check instead of using
// the pointer directly.
CControlPanelWnd* CMainWnd::GetControlPanel() const
{
    return m_controlPanel && IsWindow(m_controlPanel) ? m_panel : nullptr;
}

// Each object stays in its unique_ptr until its window exists: a failed creation frees it at the
// end of the scope, a successful one releases it to the window. The toggle button is made only if
// the panel was; the cover does not depend on either. All three start hidden.
void CMainWnd::CreatePanelWindows()
{
    // Each window object deletes itself once its window is gone.
    auto panel = std::make_unique<CControlPanelWnd>(m_sonvia);
    if (panel->Create(m_hWnd, L"ControlPanelWnd", kPopupStyle, 0)) {
        m_panel = panel.release();
        m_controlPanel = m_panel->GetHWND();
        auto button = std::make_unique<CCpBtnWnd>();
        if (button->Create(m_hWnd, L"CpBtnWnd", kPopupStyle, 0)) {
            m_cpBtnWnd = button.release()->GetHWND();
            ::ShowWindow(m_cpBtnWnd, SW_HIDE);
        }
        m_panel->ShowControlPanel(false);
    }
    auto cover = std::make_unique<CViceScreenCoverWnd>();
    if (cover->CreateCover(m_hWnd, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT)) {
        m_viceCover = cover.release()->GetHWND();
        ::ShowWindow(m_viceCover, SW_HIDE);
    }
}

// Both windows are placed in screen coordinates, the button centred on the panel with its lower
// edge on the panel's top. The button keeps its size, and without a button only the panel moves.
void CMainWnd::PlacePanelForRole()
{
    if (!GetControlPanel())
        return;
    RECT button{};
    const bool haveButton = m_cpBtnWnd && IsWindow(m_cpBtnWnd) && ::GetWindowRect(m_cpBtnWnd, &button);
    const int bw = button.right - button.left;
    const int bh = button.bottom - button.top;
    DuiLib::CControlUI* area = Find(L"LiveArea");
    const RECT a = area ? area->GetPos() : RECT{};
    if (IsEmptyRect(a)) {
        RECT w{};
        ::GetWindowRect(m_hWnd, &w);
        const int x = w.left + kPanelFallbackLeft;
        const int y = w.bottom - kPanelFallbackRise;
        // For a window from (100,100) to (1100,800): x = 113, y = 640 and width = (1100 - 263) -
        // 113 = 724.
        const int width = (w.right - kPanelFallbackRight) - x;
        MoveWindow(m_controlPanel, x, y, width, kPanelHeight, TRUE);
        if (haveButton)
            MoveWindow(m_cpBtnWnd, x + (width - bw) / 2, y - bh, bw, bh, TRUE);
        return;
    }
    POINT corner{a.left + 1, a.bottom - kPanelRise};
    ClientToScreen(m_hWnd, &corner);
    MoveWindow(m_controlPanel, corner.x, corner.y, a.right - a.left - 2, kPanelHeight, TRUE);
    if (haveButton) {
        // With the area from 100 to 900 and a button 60 wide, left is 100 + (800 - 60) / 2 = 470,
        // still in client coordinates.
        POINT top{a.left + (a.right - a.left - bw) / 2, a.bottom - kPanelRise - bh};
        ClientToScreen(m_hWnd, &top);
        MoveWindow(m_cpBtnWnd, top.x, top.y, bw, bh, TRUE);
    }
}

void CMainWnd::ShowPanelWindows(bool show)
{
    CControlPanelWnd* panel = GetControlPanel();
    if (show) {
        PlacePanelForRole();
        if (panel)
            panel->ShowControlPanel(true);
        if (m_cpBtnWnd && IsWindow(m_cpBtnWnd))
            ::ShowWindow(m_cpBtnWnd, SW_SHOW);
        PlacePenTool(); // it sits above the panel
        return;
    }
    if (m_cpBtnWnd && IsWindow(m_cpBtnWnd))
        ::ShowWindow(m_cpBtnWnd, SW_HIDE);
    if (panel)
        panel->ShowControlPanel(false);
    PlacePenTool();
}

// A role that is neither audience nor speaking leaves the windows as they are.
void CMainWnd::ApplySpeakerLayout(uint8_t role)
{
    CControlPanelWnd* panel = GetControlPanel();
    if (IsAudienceRole(role)) {
        ShowPanelWindows(false);
        return;
    }
    if (!IsSpeakingRole(role) || !panel)
        return;
    DuiLib::CControlUI* area = Find(L"LiveArea");
    // PlacePanelForRole would fall back to the window's bottom here; a speaker's panel instead
    // stays untouched until the area has a size.
    if (!area || IsEmptyRect(area->GetPos()))
        return;
    // A speaker gets the panel's second strip for the own documents.
    PlacePanelForRole();
    panel->SwitchPanelTab(role);
    panel->ShowControlPanel(true);
    if (m_cpBtnWnd && IsWindow(m_cpBtnWnd))
        ::ShowWindow(m_cpBtnWnd, SW_SHOW);
    PlacePenTool();
    CSessionContext* context = CSessionContext::GetInstance();
    std::vector<DocInfoRecord> own;
    if (context && GetDocumentsByUploader(context->m_self.m_userId, own) && !own.empty())
        panel->AddParticipantDocuments(own);
}
