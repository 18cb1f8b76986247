// Placeholder: replaced by the real room documents.
#include "client/windows/MainWnd.h"
#include "client/filetrans/FileTransferSession.h"

bool CMainWnd::FindDocument(uint64_t, DocInfoRecord&) { return false; }
int CMainWnd::GetDocumentPages(uint64_t, DocPagesRecord&) { return 3; }
bool CMainWnd::GetDocumentsByUploader(uint32_t, std::vector<DocInfoRecord>&) { return false; }
bool CMainWnd::IsDownloading(uint64_t) { return false; }
void CMainWnd::AddDocument(const DocInfoRecord&) {}
void CMainWnd::SetDocumentPages(uint64_t, const DocPageList&) {}
void CMainWnd::ClearDocuments() {}
void CMainWnd::AddDownload(std::unique_ptr<FileTransferSession>) {}
void CMainWnd::RemoveDownload(uint64_t) {}
std::wstring CMainWnd::GetDownloadPath(uint64_t) { return {}; }
void CMainWnd::ReturnDownloadStatus(FileTransStatus*) {}
void CMainWnd::StopAllDownloads() {}
void CMainWnd::OnDocList(std::unique_ptr<DocFileList>) {}
void CMainWnd::OnDocConverted(std::unique_ptr<DocFileRecord>) {}
void CMainWnd::OnDownloadStatus(FileTransStatus*) {}
void CMainWnd::OnDocUploaded(uint64_t) {}
