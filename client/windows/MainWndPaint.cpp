// Placeholder: replaced by the real annotation handlers.
#include "client/windows/MainWnd.h"
#include "client/filetrans/FileTransferSession.h"

void CMainWnd::SendPen(const PenRecord&) {}
void CMainWnd::SendPaintChange(const PaintChangeRecord&) {}
void CMainWnd::ClearCurrentPage() {}
void CMainWnd::OnPaintPen(const PaintEntryRecord*) {}
void CMainWnd::OnPaintChange(const PaintEntryRecord*) {}
void CMainWnd::OnPaintList(std::unique_ptr<PaintEntryList>) {}
