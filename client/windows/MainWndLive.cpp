// Placeholder: replaced by the real live area.
#include "client/windows/MainWnd.h"
#include "client/filetrans/FileTransferSession.h"

void CMainWnd::CreateLiveWindows() {}
void CMainWnd::OnShareItem(bool, const ShareItemRecord*) {}
void CMainWnd::ReportLiveChange(const ShareItemRecord&, bool, int) {}
void CMainWnd::TakeDownContent(int) {}
void CMainWnd::ShowViceScreen(bool) {}
void CMainWnd::PlaceViceCover() {}
void CMainWnd::PlacePenTool() {}
void CMainWnd::ToggleControlPanel() {}
void CMainWnd::OnMove() {}
void CMainWnd::OnLiveAreaPosChanged(DuiLib::CControlUI*) {}
void CMainWnd::SwapScreens() {}
void CMainWnd::SetVideoSize(int, int) {}
void CMainWnd::UpdatePenToolVisibility() {}
void CMainWnd::UpdatePaintPermissions() {}
void CMainWnd::RelayPaintLock(bool) {}
void CMainWnd::SetLiveSource(int, bool) {}
void CMainWnd::AdjustEncoderForPlacement(int) {}
void CMainWnd::OnLiveDocument(const LiveDocRecord*) {}
void CMainWnd::OnLiveWhiteboard(const LiveWBRecord*) {}
void CMainWnd::OnLiveCamera(const LiveCameraRecord*) {}
void CMainWnd::OnLiveScreenShare(bool) {}
void CMainWnd::OnLivingState(const LivingStateRecord*) {}
