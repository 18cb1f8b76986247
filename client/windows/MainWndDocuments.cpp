// CMainWnd: the room's documents and their downloads. Announced documents are
// listed, shown from the local store when their page images are still on
// disk, and otherwise downloaded from the file server and unpacked; failed
// downloads end in a question whether to try again.
#include "client/windows/MainWnd.h"

#include "client/classroom/RoomDocuments.h"
#include "client/classroom/SlidePackage.h"
#include "client/controls/KRMessageBox.h"
#include "client/core/AppFolders.h"
#include "client/core/DrawRecords.h"
#include "client/core/FileTransferRequest.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/filetrans/FileTransPaths.h"
#include "client/filetrans/FileTransferSession.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/JobThread.h"
#include "client/windows/WindowMessages.h"
#include "platform/Folders.h"
#include "platform/MessagePost.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>

namespace {

// Statuses of a document in the store's PPTStatus rows.
constexpr int kStatusPagesStored = 0;
constexpr int kStatusDownloading = 3;
// Thumbnail status codes of the control panel's document view.
constexpr int kThumbUnpackFailed = 1;
constexpr int kThumbConvertFailed = 6;
constexpr int kThumbProgress = 7; // with a percent
constexpr UINT kBoxError = 0x50;
constexpr UINT kBoxRetryCancel = 0x55;

uint32_t RoomId()
{
    CSessionContext* context = CSessionContext::GetInstance();
    return context ? context->m_room.m_roomId : 0;
}

CLanguageTable* Language()
{
    CSessionContext* context = CSessionContext::GetInstance();
    return context ? context->GetLanguage() : nullptr;
}

// The file id of a failed download travels to the retry question on the
// heap; one still queued when the window goes is freed here.
void ReleasePromptRecord(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CLASSROOM_PROMPT && wParam == 1)
        delete reinterpret_cast<uint64_t*>(lParam);
}
const bool g_promptReleaseSet =
    (platform::SetPostedRecordRelease(WM_CLASSROOM_PROMPT, WM_CLASSROOM_PROMPT, &ReleasePromptRecord), true);

void PostDownloadFailed(HWND wnd, uint64_t fileId)
{
    auto id = std::make_unique<uint64_t>(fileId);
    if (PostMessageW(wnd, WM_CLASSROOM_PROMPT, 1, reinterpret_cast<LPARAM>(id.get())))
        id.release();
}

// Pages from the store count only when every one of them is still on disk.
bool PagesOnDisk(const DocPageList& pages)
{
    if (pages.m_total == 0 || pages.m_paths.size() < pages.m_total)
        return false;
    for (size_t i = 0; i < pages.m_total; ++i) {
        if (!platform::PathExists(PathToUtf8(pages.m_paths[i])))
            return false;
    }
    return true;
}

FileTransferRequest MakeDownloadRequest(const DocInfoRecord& doc, HWND wnd)
{
    FileTransferRequest request;
    request.m_notifyWnd = wnd;
    request.m_notifyMsg = WM_CLASSROOM_DOWNLOAD_STATUS;
    request.m_fileSize = doc.m_fileSize;
    request.m_fileId = doc.m_fileId;
    request.m_fileName = doc.m_fileName;
    request.m_targetFolder = doc.m_localFolder;
    return request;
}

// A document of the room as announced; its downloads go to "DownloadFiles/"
// under the data folder (made here unless the caller made it once for many).
DocInfoRecord MakeDocument(const DocFileRecord& file, bool makeFolder = true)
{
    DocInfoRecord doc;
    doc.m_fileId = static_cast<uint64_t>(file.m_fileId);
    doc.m_fileName = file.m_fileName;
    doc.m_fileSize = static_cast<uint64_t>(file.m_fileSize);
    doc.m_localFolder = GetDataFolder() + L"DownloadFiles/";
    if (makeFolder)
        platform::CreateDirectories(PathToUtf8(doc.m_localFolder));
    doc.m_md5 = file.m_md5;
    doc.m_uploaderId = file.m_uploaderId;
    return doc;
}

// A document's status row: the one found by digest, else a new one.
void StoreDocumentStatus(IDBMgr* store, int status, const std::wstring& md5, uint32_t room, uint64_t fileId)
{
    if (!store->UpdatePPTStatusByMd5(status, md5, room))
        store->SetPPTStatus(status, md5, room, fileId);
}

} // namespace

// ---------------------------------------------------------------------------
// The document list and the downloads, kept by the room's documents object

bool CMainWnd::FindDocument(uint64_t fileId, DocInfoRecord& out)
{
    return m_roomDocuments.FindDocument(fileId, out);
}

bool CMainWnd::GetDocumentsByUploader(uint32_t userId, std::vector<DocInfoRecord>& out)
{
    return m_roomDocuments.GetDocumentsByUploader(userId, out);
}

int CMainWnd::GetDocumentPages(uint64_t fileId, DocPagesRecord& out)
{
    return m_roomDocuments.GetDocumentPages(fileId, out);
}

bool CMainWnd::IsDownloading(uint64_t fileId)
{
    return m_roomDocuments.IsDownloading(fileId);
}

bool CMainWnd::IsDownloadUnderWay(uint64_t fileId)
{
    return m_roomDocuments.IsUnderWay(fileId);
}

// ---------------------------------------------------------------------------
// Starting a download

CJobThread& CMainWnd::DocStore()
{
    if (!m_docStore)
        m_docStore = std::make_unique<CJobThread>();
    return *m_docStore;
}

void CMainWnd::WaitDocumentStoreWrites()
{
    if (m_docStore)
        m_docStore->WaitIdle();
}

void CMainWnd::StartListDownload(const DocInfoRecord& doc)
{
    m_roomDocuments.BeginStart(doc.m_fileId);
    if (!m_downloadStarter)
        m_downloadStarter = std::make_unique<CJobThread>();
    // The attempts follow each other at once, on the starter's thread; the
    // window only hears of the outcome (its records, or the retry question).
    const HWND wnd = m_hWnd;
    m_downloadStarter->Post([this, doc, wnd] {
        std::unique_ptr<FileTransferSession> session;
        for (int attempt = 0; attempt < CRoomDocuments::kStartAttempts && !session; ++attempt) {
            session = std::make_unique<FileTransferSession>();
            if (!session->StartDownload(MakeDownloadRequest(doc, wnd)))
                session.reset(); // its end stops its agents
        }
        const bool started = session != nullptr;
        const bool statusWaiting = m_roomDocuments.EndStart(doc.m_fileId, std::move(session));
        if (!started) {
            PostDownloadFailed(wnd, doc.m_fileId);
            CLogFile::GetInstance().Write(L"Error : Start Download File Failed, file : %s, file id = %d",
                                          doc.m_fileName.c_str(), static_cast<int>(doc.m_fileId));
        }
        // A failed start leaves a place free; a record that came early is
        // claimed now. A started one frees its place when it ends.
        if (!started || statusWaiting)
            PostMessageW(wnd, WM_TIMER, kTimerDownloadQueue, 0);
    });
}

void CMainWnd::StartQueuedDownloads()
{
    RetryUnclaimedStatuses();
    // A start connects and makes the files: a few per slice keep the window
    // answering, and a few at a time share the line.
    constexpr int kStartsPerSlice = 2;
    int started = 0;
    while (m_roomDocuments.QueuedCount() > 0 && m_roomDocuments.RunningDownloadCount() < kMaxRunningDownloads &&
           started < kStartsPerSlice) {
        const PendingDownload next = *m_roomDocuments.NextQueued();
        if (!m_roomDocuments.IsDownloading(next.doc.m_fileId) && !m_roomDocuments.IsRetryPending(next.doc.m_fileId))
            StartListDownload(next.doc);
        ++started;
    }
    if (m_roomDocuments.QueuedCount() > 0 && m_roomDocuments.RunningDownloadCount() < kMaxRunningDownloads)
        SetTimer(m_hWnd, kTimerDownloadQueue, kDownloadQueueMs, nullptr);
}

bool CMainWnd::TryStartDownload(const DocInfoRecord& doc)
{
    auto session = std::make_unique<FileTransferSession>();
    if (!session->StartDownload(MakeDownloadRequest(doc, m_hWnd)))
        return false; // the session's end stops its agents
    m_roomDocuments.AddDownload(doc.m_fileId, std::move(session));
    return true;
}

void CMainWnd::StartDocumentDownload(const DocInfoRecord& doc, DownloadFrom from)
{
    // One download per file: two would write the same files.
    if (m_roomDocuments.IsDownloading(doc.m_fileId) || m_roomDocuments.IsRetryPending(doc.m_fileId))
        return;
    // A list's documents start from their queue; here one attempt, and the
    // next one waits on the retry timer, never on the UI thread.
    if (TryStartDownload(doc)) {
        if (from == DownloadFrom::kConverted)
            SetDocumentStatus(kStatusDownloading, doc.m_md5, doc.m_fileId);
        return;
    }
    OnDownloadAttemptFailed(PendingDownload{doc, from, 1});
}

void CMainWnd::OnDownloadAttemptFailed(PendingDownload pending)
{
    const DocInfoRecord doc = pending.doc;
    if (m_roomDocuments.QueueRetry(std::move(pending))) {
        // Restarting the timer only postpones the others: each waits at least the period.
        SetTimer(m_hWnd, kTimerDownloadRetry, kDownloadRetryMs, nullptr);
        return;
    }
    PostDownloadFailed(m_hWnd, doc.m_fileId);
    CLogFile::GetInstance().Write(L"Error : Start Download File Failed, file : %s, file id = %d",
                                  doc.m_fileName.c_str(), static_cast<int>(doc.m_fileId));
}

void CMainWnd::OnDownloadRetryTimer()
{
    KillTimer(m_hWnd, kTimerDownloadRetry);
    std::vector<PendingDownload> due = m_roomDocuments.TakeRetries();
    for (PendingDownload& pending : due) {
        ++pending.attempts;
        if (TryStartDownload(pending.doc)) {
            if (pending.from == DownloadFrom::kConverted)
                SetDocumentStatus(kStatusDownloading, pending.doc.m_md5, pending.doc.m_fileId);
            continue;
        }
        OnDownloadAttemptFailed(std::move(pending));
    }
}

// ---------------------------------------------------------------------------
// Documents from the store

void CMainWnd::SetDocumentStatus(int status, const std::wstring& md5, uint64_t fileId)
{
    StoreDocumentStatus(CSqliteMgr::GetInstance(), status, md5, RoomId(), fileId);
}

uint64_t CMainWnd::LiveDocumentId() const
{
    return m_living.IsDocumentLive() ? m_living.m_docId : 0;
}

bool CMainWnd::ShowDocumentFromStore(const DocInfoRecord& doc, bool setStatus)
{
    DocPageList pages;
    if (!CSqliteMgr::GetInstance()->GetPPTInfo(pages, doc.m_fileId) || !PagesOnDisk(pages))
        return false;
    m_roomDocuments.SetDocumentPages(doc.m_fileId, pages);
    if (setStatus)
        SetDocumentStatus(kStatusPagesStored, doc.m_md5, doc.m_fileId);
    if (m_living.IsDocumentLive() && m_living.m_docId == doc.m_fileId) {
        const LiveDocRecord stretch = m_living.DocumentStretch();
        OnLiveDocument(&stretch);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Handlers

void CMainWnd::OnDocList(std::unique_ptr<DocFileList> list)
{
    if (!list)
        return;
    std::vector<DocInfoRecord> docs;
    platform::CreateDirectories(PathToUtf8(GetDataFolder() + L"DownloadFiles/"));
    for (const auto& file : *list) {
        if (file && file->m_fileId != 0) {
            docs.push_back(MakeDocument(*file, false));
            m_roomDocuments.AddDocument(docs.back());
        }
    }
    CSessionContext* context = Context();
    const bool presenter = context && IsTeacherRole(context->GetRole());
    if (presenter && HasControlPanel()) {
        PanelAddRoomDocuments(LiveDocumentId(), m_roomDocuments.Documents());
    }
    // The statuses of the whole list go to the store in one write, and the
    // downloads are queued: a long list never holds the window per document.
    std::vector<CSqliteMgr::DocStatus> statuses;
    std::vector<uint64_t> stored = CSqliteMgr::GetInstance()->GetPPTInfoFileIds();
    std::sort(stored.begin(), stored.end());
    for (const DocInfoRecord& doc : docs) {
        if (IsDownloadUnderWay(doc.m_fileId))
            continue;
        if (std::binary_search(stored.begin(), stored.end(), doc.m_fileId) && ShowDocumentFromStore(doc, false)) {
            statuses.push_back({kStatusPagesStored, doc.m_md5, doc.m_fileId});
            if (presenter)
                PanelSetDocumentPages(doc.m_fileId);
        } else {
            statuses.push_back({kStatusDownloading, doc.m_md5, doc.m_fileId});
            m_roomDocuments.QueueStart(PendingDownload{doc, DownloadFrom::kList, 0});
        }
    }
    if (!statuses.empty()) {
        DocStore().Post([statuses = std::move(statuses), room = RoomId()] {
            CSqliteMgr::GetInstance()->SetPPTStatuses(statuses, room);
        });
    }
    StartQueuedDownloads();
}

void CMainWnd::OnDocConverted(std::unique_ptr<DocFileRecord> record)
{
    if (!record)
        return;
    const uint64_t fileId = static_cast<uint64_t>(record->m_fileId);
    CSessionContext* context = Context();
    const uint8_t role = context ? context->GetRole() : 0;
    if (record->m_status < 0) {
        CSqliteMgr::GetInstance()->DeletePPTStatusByFileId(fileId);
        if (IsTeacherRole(role))
            PanelSetDocumentStatus(fileId, kThumbConvertFailed);
        CLogFile::GetInstance().Write(L"Error : file(%s) converted failed, error code = %d", record->m_fileName.c_str(),
                                      static_cast<int>(record->m_status));
        CLanguageTable* language = Language();
        const std::wstring text =
            language ? FormatWide(L"%s%s%d", record->m_fileName.c_str(), language->GetText(38).c_str(), record->m_status)
                     : FormatWide(L"%s File Processing Failed! error code=%d", record->m_fileName.c_str(), record->m_status);
        ShowMessageBox(m_hWnd, text, Text(29, L"Error"), kBoxError);
        return;
    }
    // A positive result is a conversion still under way; an empty record names no file.
    if (record->m_status > 0 || fileId == 0 || IsDownloadUnderWay(fileId))
        return;
    const DocInfoRecord doc = MakeDocument(*record);
    m_roomDocuments.AddDocument(doc);
    const bool ownUpload = context && doc.m_uploaderId == context->m_self.m_userId;
    if (ShowDocumentFromStore(doc)) {
        if (IsTeacherRole(role) || (IsSpeakingRole(role) && ownUpload))
            PanelSetDocumentPages(fileId);
        return;
    }
    StartDocumentDownload(doc, DownloadFrom::kConverted);
    if (IsTeacherRole(role) && !ownUpload && HasControlPanel())
        PanelAddRoomDocuments(LiveDocumentId(), std::vector<DocInfoRecord>{doc});
}

void CMainWnd::OnDownloadStatus(LPARAM token)
{
    // The record is copied out as it is handed back; only the copy is read.
    FileTransStatus status;
    // A record of a download still being started waits for the start's end,
    // which the starter then reports.
    if (m_roomDocuments.ClaimStatus(token, status) == CRoomDocuments::StatusClaim::kClaimed)
        ActOnDownloadStatus(status);
}

void CMainWnd::RetryUnclaimedStatuses()
{
    // Posted again rather than handled here: each is a message of its own.
    for (LPARAM token : m_roomDocuments.TakeHeldStatuses())
        PostMessageW(m_hWnd, WM_CLASSROOM_DOWNLOAD_STATUS, 0, token);
}

void CMainWnd::ActOnDownloadStatus(const FileTransStatus& status)
{
    const uint64_t fileId = static_cast<uint64_t>(status.m_fileId);
    CLogFile& log = CLogFile::GetInstance();
    switch (status.m_state) {
    case FT_STATE_PROGRESS:
        if (LiveDocumentId() == fileId && fileId != 0 && m_docLive && IsWindowVisible(m_docLive)) {
            auto notice = std::make_unique<PageNotifyRecord>();
            notice->m_docId = fileId;
            notice->m_value = status.m_percent;
            if (PostMessageW(m_docLive, WM_CLASSROOM_COMMAND, UI_DOC_PROGRESS, reinterpret_cast<LPARAM>(notice.get())))
                notice.release();
        }
        PanelDocumentProgress(fileId, status.m_percent);
        return;
    case FT_STATE_RECV_FAILED:
        m_roomDocuments.RemoveDownload(fileId);
        if (m_roomDocuments.QueuedCount() > 0)
            SetTimer(m_hWnd, kTimerDownloadQueue, kDownloadQueueMs, nullptr); // a place is free
        PostDownloadFailed(m_hWnd, fileId);
        log.Write(L"Error : File Download Failed, file : %I64u, code = %d", fileId, static_cast<int>(status.m_error));
        return;
    case FT_STATE_RECV_DONE: {
        const std::wstring path = m_roomDocuments.GetDownloadPath(fileId);
        m_roomDocuments.RemoveDownload(fileId);
        if (m_roomDocuments.QueuedCount() > 0)
            SetTimer(m_hWnd, kTimerDownloadQueue, kDownloadQueueMs, nullptr); // a place is free
        DocPageList pages;
        if (!UnpackSlidePackage(path, std::wstring(), pages) || pages.m_total == 0 || pages.m_current == 0) {
            log.Write(L"Error When File Download, Unzip File failed, Tpapge=%d, CurPage=%d, return",
                      static_cast<int>(pages.m_total), static_cast<int>(pages.m_current));
            CSessionContext* context = Context();
            if (context && IsTeacherRole(context->GetRole()))
                PanelSetDocumentStatus(fileId, kThumbUnpackFailed);
            return;
        }
        log.Write(L"Infor : Main Wnd Download file --- ID=%I64u,Tpage=%d, CurPage=%d", fileId,
                  static_cast<int>(pages.m_total), static_cast<int>(pages.m_current));
        m_roomDocuments.SetDocumentPages(fileId, pages);
        DocInfoRecord doc;
        const bool listed = m_roomDocuments.FindDocument(fileId, doc);
        // Stored by the writer thread: a run of finished downloads never
        // holds the window for the disk.
        DocStore().Post([pages, fileId, room = RoomId(), listed, md5 = doc.m_md5] {
            IDBMgr* store = CSqliteMgr::GetInstance();
            store->InsertPPTInfo(pages, fileId, room, std::wstring());
            if (listed)
                StoreDocumentStatus(store, kStatusPagesStored, md5, room, fileId);
        });
        if (LiveDocumentId() == fileId) {
            const LiveDocRecord stretch = m_living.DocumentStretch();
            OnLiveDocument(&stretch);
        }
        PanelSetDocumentPages(fileId);
        return;
    }
    case FT_STATE_SEND_FAILED:
    case FT_STATE_SEND_DONE:
        log.Write(L"Error : Download file, but recv uploade file msg(%d). the file id = %d", static_cast<int>(status.m_state),
                  static_cast<int>(fileId));
        return;
    default:
        return;
    }
}

void CMainWnd::OnDownloadFailedPrompt(std::unique_ptr<uint64_t> fileId)
{
    DocInfoRecord doc;
    if (!fileId || !FindDocument(*fileId, doc))
        return;
    CLanguageTable* language = Language();
    const std::wstring text = language ? FormatWide(L"%s%s", language->GetText(36).c_str(), doc.m_fileName.c_str())
                                       : FormatWide(L"File Download Failed! [%s]", doc.m_fileName.c_str());
    // Only Retry tries again: Cancel, the close button and a box that could
    // not be shown all end it.
    if (ShowMessageBox(m_hWnd, text, Text(29, L"Error"), kBoxRetryCancel) != IDRETRY)
        return;
    StartDocumentDownload(doc, DownloadFrom::kRetry);
}

void CMainWnd::OnDocUploaded(uint64_t fileId)
{
    DocPagesRecord pages;
    if (GetDocumentPages(fileId, pages) == CRoomDocuments::kPagesCopied)
        PanelSetDocumentPages(fileId);
}

// ---------------------------------------------------------------------------
// The control panel's side: the presenter's strip of documents is told of new
// documents, their pages (with whether the document is the live one), their
// progress and their failures; while m_controlPanel names no window there is
// no one to tell.

bool CMainWnd::HasControlPanel() const
{
    return GetControlPanel() != nullptr;
}

void CMainWnd::PanelAddRoomDocuments(uint64_t selectId, const std::vector<DocInfoRecord>& docs)
{
    if (CControlPanelWnd* panel = GetControlPanel())
        panel->AddRoomDocuments(selectId, docs);
}

void CMainWnd::PanelSetDocumentPages(uint64_t fileId)
{
    CControlPanelWnd* panel = GetControlPanel();
    DocPagesRecord pages;
    if (!panel || GetDocumentPages(fileId, pages) != CRoomDocuments::kPagesCopied)
        return;
    panel->SetDocumentPages(fileId != 0 && LiveDocumentId() == fileId, pages.m_pages, fileId);
}

void CMainWnd::PanelSetDocumentStatus(uint64_t fileId, int code)
{
    if (CControlPanelWnd* panel = GetControlPanel())
        panel->SetDocumentStatus(fileId, code, 0);
}

void CMainWnd::PanelDocumentProgress(uint64_t fileId, uint16_t percent)
{
    if (CControlPanelWnd* panel = GetControlPanel())
        panel->SetDocumentStatus(fileId, kThumbProgress, percent);
}
