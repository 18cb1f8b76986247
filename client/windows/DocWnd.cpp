// CDocWnd: page turning, the page view's status codes and annotations, the
// upload of a new document with its retry question, and the messages of the
// control panel's thumbnails.
#include "client/windows/DocWnd.h"

#include "client/classroom/PaintObjStore.h"
#include "client/controls/ControlFactory.h"
#include "client/controls/ImagePaintControlUI.h"
#include "client/controls/KRMessageBox.h"
#include "client/core/DrawRecords.h"
#include "client/core/LanguageTable.h"
#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/filetrans/FileTransferSession.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/PreviewCoverWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/Folders.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

namespace {

constexpr DWORD kDocWindowStyle = 0x56000000; // child, visible, clip siblings and children
constexpr int kUploadAttempts = 3;
constexpr uint8_t kTargetDocument = 3;
constexpr LPARAM kCloseSelectedFlag = 0x02;
constexpr UINT kRetryCancelBox = 0x55; // Retry and Cancel with the own error icon
constexpr int kAnswerRetry = 4;

// View status codes of the page view.
enum ViewStatus
{
    kStatusUploadNotStarted = 2,
    kStatusUploading = 3,
    kStatusUploadFailed = 4,
    kStatusUploaded = 5,
    kStatusDownloading = 7,
    kStatusPageShown = 9,
};

struct DocPagesDeleter
{
    void operator()(DocPagesRecord* record) const { DeleteDocPagesRecord(record); }
};
struct StrokeDeleter
{
    void operator()(StrokeRecord* record) const { DeleteStrokeRecord(record); }
};

std::wstring FileNameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

uint32_t RoomId()
{
    CSessionContext* context = CSessionContext::GetInstance();
    return context ? context->m_room.m_roomId : 0;
}

HWND MainWindow()
{
    CSessionContext* context = CSessionContext::GetInstance();
    return context ? context->m_mainWnd : nullptr;
}

CLanguageTable* Language()
{
    CSessionContext* context = CSessionContext::GetInstance();
    return context ? context->GetLanguage() : nullptr;
}

// Posts a heap record; a post that fails frees it.
template <typename T, typename D>
void PostRecord(HWND hwnd, UINT msg, WPARAM wParam, std::unique_ptr<T, D> record)
{
    if (hwnd && PostMessageW(hwnd, msg, wParam, reinterpret_cast<LPARAM>(record.get())))
        record.release();
}

template <typename T>
void PostRecord(HWND hwnd, UINT msg, WPARAM wParam, std::unique_ptr<T> record)
{
    if (hwnd && PostMessageW(hwnd, msg, wParam, reinterpret_cast<LPARAM>(record.get())))
        record.release();
}

} // namespace

CDocWnd::CDocWnd()
{
    RegisterWindowMessageRelease();
}

CDocWnd::CDocWnd(int mode) : m_mode(mode == kModeThumbnail ? kModeThumbnail : kModePlain)
{
    RegisterWindowMessageRelease();
}

CDocWnd::~CDocWnd()
{
    StopUploadSession();
    // A window destroyed without WM_CLOSE leaves no cover behind either.
    if (m_cover && IsWindow(m_cover))
        ::DestroyWindow(m_cover);
}

void CDocWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

HWND CDocWnd::CreateDocWindow(HWND parent, LPCTSTR name, int x, int y, int width, int height)
{
    m_parent = parent;
    if (!Create(parent, name, kDocWindowStyle, 0, x, y, width, height))
        return nullptr;
    if (m_mode == kModeThumbnail) {
        auto cover = std::make_unique<CPreviewCoverWnd>();
        // The cover deletes itself with its window from now on.
        if (cover->CreateCover(parent, x, y, width, height)) {
            m_coverWnd = cover.release();
            m_cover = m_coverWnd->GetHWND();
            m_coverWnd->SetNotifyWindow(m_hWnd);
        }
    }
    return m_hWnd;
}

CPreviewCoverWnd* CDocWnd::GetCover() const
{
    return m_cover && IsWindow(m_cover) ? m_coverWnd : nullptr;
}

void CDocWnd::ShowDocWindow(bool show)
{
    if (m_cover)
        ::ShowWindow(m_cover, show ? SW_SHOWNOACTIVATE : SW_HIDE);
    ShowWindow(show, show);
}

DuiLib::CControlUI* CDocWnd::CreateControl(LPCTSTR className)
{
    if (className && wcscasecmp(className, L"ImagePaintControl") == 0)
        return CreateClientControl(className);
    return nullptr;
}

CImagePaintControlUI* CDocWnd::View()
{
    DuiLib::CControlUI* control = m_PaintManager.FindControl(L"ImageView");
    return control ? static_cast<CImagePaintControlUI*>(control->GetInterface(L"ImagePaintControl")) : nullptr;
}

void CDocWnd::InitWindow()
{
    // The page buttons belong to the plain window; a thumbnail keeps them hidden.
    if (m_mode == kModePlain)
        SetOperable(true);
}

LRESULT CDocWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_MOVE)
        OnMove();
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

LRESULT CDocWnd::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Enter and Escape never close a window that lives inside another.
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        handled = true;
        return 0;
    }
    return WindowImplBase::MessageHandler(msg, wParam, lParam, handled);
}

LRESULT CDocWnd::OnClose(UINT, WPARAM, LPARAM, BOOL& handled)
{
    if (m_cover && IsWindow(m_cover))
        PostMessageW(m_cover, WM_CLOSE, 0, 0);
    handled = FALSE;
    return 0;
}

void CDocWnd::OnMove()
{
    if (m_cover) {
        RECT own{};
        RECT parent{};
        ::GetWindowRect(m_hWnd, &own);
        // A hidden parent (the control panel folded away) keeps its covers hidden too.
        if (m_parent && IsWindowVisible(m_parent) && ::GetWindowRect(m_parent, &parent) && own.left >= parent.left &&
            own.top >= parent.top && own.right <= parent.right && own.bottom <= parent.bottom) {
            ::SetWindowPos(m_hWnd, m_cover, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
            ::MoveWindow(m_cover, own.left, own.top, own.right - own.left, own.bottom - own.top, TRUE);
            ::ShowWindow(m_cover, SW_SHOWNOACTIVATE);
        } else {
            ::ShowWindow(m_cover, SW_HIDE);
        }
    }
    LayoutButtons();
}

LRESULT CDocWnd::OnSize(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // The layer has no window regions, so there is no rounded corner to apply.
    OnMove();
    handled = FALSE; // the paint manager lays the skin out at the new size
    return 0;
}

void CDocWnd::LayoutButtons()
{
    DuiLib::CControlUI* previous = m_PaintManager.FindControl(L"PreviousBtn");
    RECT client{};
    if (!m_PaintManager.GetRoot() || !::GetClientRect(m_hWnd, &client) || client.right <= client.left ||
        client.bottom <= client.top || !previous || !previous->IsVisible())
        return;
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // Floating buttons: the fixed place keeps them there at the next layout.
    auto place = [height](DuiLib::CControlUI* button, int x) {
        const int w = button->GetFixedWidth();
        const int h = button->GetFixedHeight();
        const int y = (height - h) / 2;
        button->SetFixedXY(SIZE{x, y});
        button->SetPos(RECT{x, y, x + w, y + h});
    };
    place(previous, 0);
    DuiLib::CControlUI* next = m_PaintManager.FindControl(L"NextBtn");
    if (next && next->IsVisible())
        place(next, width - next->GetFixedWidth());
}

void CDocWnd::SetOperable(bool on)
{
    for (const wchar_t* name : {L"PreviousBtn", L"NextBtn"}) {
        if (DuiLib::CControlUI* button = m_PaintManager.FindControl(name))
            button->SetVisible(on);
    }
    LayoutButtons();
}

void CDocWnd::SetViewStatus(int code, float value)
{
    if (CImagePaintControlUI* view = View())
        view->SetStatus(code, value);
}

uint16_t CDocWnd::ShowablePages() const
{
    return static_cast<uint16_t>(std::min<size_t>(m_pages.m_total, m_pages.m_paths.size()));
}

// ---- Upload ---------------------------------------------------------------

void CDocWnd::StopUploadSession()
{
    if (!m_session)
        return;
    m_session->StopAll();
    m_session.reset();
}

bool CDocWnd::StartUploadAttempts()
{
    if (!m_request)
        return false;
    for (int attempt = 0; attempt < kUploadAttempts; ++attempt) {
        if (!m_session)
            m_session.reset(new (std::nothrow) FileTransferSession);
        if (!m_session)
            return false;
        if (m_session->StartUpload(*m_request))
            return true;
        StopUploadSession();
    }
    return false;
}

void CDocWnd::StartUpload(const std::wstring& path)
{
    if (path.empty() || !platform::IsRegularFile(WideToUtf8String(path)))
        return;
    // No selection while the file is on its way.
    if (CPreviewCoverWnd* cover = GetCover()) {
        cover->SetLocked(true);
        cover->Redraw();
    }
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(WideToUtf8String(path), error);
    if (error) {
        CLogFile::GetInstance().Write(L"Error : upLoad the PPT file. Getting File Size Failed, [%s]", path.c_str());
        return;
    }
    m_filePath = path;
    StopUploadSession();
    m_session.reset(new (std::nothrow) FileTransferSession);
    if (!m_session)
        return;

    CSessionContext* context = CSessionContext::GetInstance();
    m_taskId = context ? static_cast<uint32_t>(context->NextSequence()) : 0;
    m_request = std::make_unique<FileTransferRequest>();
    m_request->m_notifyWnd = m_hWnd;
    m_request->m_notifyMsg = WM_CLASSROOM_UPLOAD_STATUS;
    m_request->m_fileSize = size;
    m_request->m_taskId1 = m_taskId;
    m_request->m_taskId2 = 0;
    m_request->m_fileName = FileNameOf(path);
    m_request->m_fullPath = path;
    m_request->m_md5 = m_md5;

    if (!StartUploadAttempts()) {
        SetViewStatus(kStatusUploadNotStarted, 0);
        CLogFile::GetInstance().Write(L"Error : UpLoad the File Failed, file : %s", path.c_str());
        return;
    }
    SetViewStatus(kStatusUploading, 0);
    CSqliteMgr::GetInstance()->UpdatePPTStatusByMd5(2, m_md5, RoomId());
}

void CDocWnd::OnUploadStatus(const FileTransStatus& status)
{
    if (!m_session)
        return;
    switch (status.m_state) {
    case FT_STATE_PROGRESS:
        SetViewStatus(kStatusUploading, status.m_percent);
        break;
    case FT_STATE_SEND_FAILED:
        OnUploadFailed(status);
        break;
    case FT_STATE_RECV_FAILED:
    case FT_STATE_RECV_DONE:
        CLogFile::GetInstance().Write(L"Error : upload file, but recv download file msg(%d). the upload file is %s",
                                      static_cast<int>(status.m_state), m_filePath.c_str());
        break;
    case FT_STATE_SEND_DONE: {
        if (status.m_taskId != m_taskId || status.m_taskId2 != 0)
            break;
        m_docId = static_cast<uint64_t>(status.m_fileId);
        SetViewStatus(kStatusUploaded, status.m_percent);
        CSqliteMgr::GetInstance()->UpdatePPTFileIdByMd5(m_docId, m_md5, RoomId());
        StopUploadSession();
        HWND main = MainWindow();
        if (main && IsWindow(main))
            PostRecord(main, WM_CLASSROOM_COMMAND, UI_DOC_UPLOADED, std::make_unique<uint64_t>(m_docId));
        break;
    }
    default:
        break;
    }
}

void CDocWnd::OnUploadFailed(const FileTransStatus& status)
{
    if (m_uploadFailureOpen)
        return;
    m_uploadFailureOpen = true;
    CLogFile& log = CLogFile::GetInstance();
    if (!m_request || m_request->m_md5 != m_md5) {
        log.Write(L"Error : upload file(%s) faild, but there is not file transfer information. this is impossible.",
                  m_filePath.c_str());
    } else {
        CLanguageTable* language = Language();
        const std::wstring& name = m_request->m_fileName;
        const std::wstring text = language ? FormatWide(L"%s%s", language->GetText(64).c_str(), name.c_str())
                                           : FormatWide(L"File Upload Failed! [%s]", name.c_str());
        const std::wstring caption = language ? language->GetText(29) : std::wstring(L"Error");
        const HWND self = m_hWnd;
        const int answer = ShowMessageBox(nullptr, text, caption, kRetryCancelBox);
        // The box runs its own loop: the window may be gone when it returns.
        if (!IsWindow(self))
            return;
        if (answer == kAnswerRetry) {
            StopUploadSession();
            if (!StartUploadAttempts()) {
                SetViewStatus(kStatusUploadNotStarted, 0);
                log.Write(L"Error : Upload File Failed, file : %s", m_filePath.c_str());
            }
            m_uploadFailureOpen = false;
            return;
        }
    }
    SetViewStatus(kStatusUploadFailed, 0);
    CSqliteMgr::GetInstance()->DeletePPTStatusByMd5(m_md5, RoomId());
    log.Write(L"Error : File Uploading Failed, file : %s, code = %d", m_filePath.c_str(),
              static_cast<int>(status.m_error));
    StopUploadSession();
    m_uploadFailureOpen = false;
}

// ---- Pages ----------------------------------------------------------------

void CDocWnd::TurnPage(bool next)
{
    CLogFile& log = CLogFile::GetInstance();
    // A page without an image path cannot be shown, whatever the total says.
    const uint16_t last = ShowablePages();
    if (next) {
        if (m_pages.m_current >= last) {
            log.Write(L"Infor : Doc Wnd, Cann't go to Next page, CurPage=%d, Tpage=%d, ID=%I64u",
                      static_cast<int>(m_pages.m_current), static_cast<int>(m_pages.m_total), m_docId);
            return;
        }
        ++m_pages.m_current;
    } else {
        if (m_pages.m_current <= 1) {
            log.Write(L"Infor : Doc Wnd, Cann't go to Previous page, CurPage=%d, Tpage=%d, ID=%I64u",
                      static_cast<int>(m_pages.m_current), static_cast<int>(m_pages.m_total), m_docId);
            return;
        }
        m_pages.m_current = static_cast<uint16_t>(std::min<int>(m_pages.m_current - 1, last));
    }
    ShowCurrentPage(true);
    auto record = std::unique_ptr<DocPagesRecord, DocPagesDeleter>(new DocPagesRecord);
    record->m_pages.Assign(m_pages);
    record->m_docId = m_docId;
    PostRecord(m_parent, WM_CLASSROOM_COMMAND, UI_DOCINFO_CHANGED, std::move(record));
}

void CDocWnd::ShowCurrentPage(bool fade)
{
    const size_t index = m_pages.m_current;
    ShowPage(index >= 1 && index <= m_pages.m_paths.size() ? m_pages.m_paths[index - 1] : std::wstring(), fade);
}

void CDocWnd::ShowPage(const std::wstring& path, bool fade)
{
    CLogFile& log = CLogFile::GetInstance();
    if (path.empty()) {
        log.Write(L"Error : Draw Doc Image, but the image path is empty");
        return;
    }
    if (!platform::IsRegularFile(WideToUtf8String(path))) {
        log.Write(L"Error : Draw Doc Image, but the image path is not existed---%s", path.c_str());
        return;
    }
    if (CImagePaintControlUI* view = View()) {
        view->SetStrokeInProgress(false);
        view->ClearDrawRecords();
        // The image starts its fade at 0.4 itself when fading is on.
        view->SetFadeOn(fade);
        view->SetImage(path);
    }
    if (m_mode == kModePlain)
        ReloadAnnotations();
}

void CDocWnd::SetDocInfo(const DocPagesRecord& record)
{
    if (record.m_pages.m_total == 0 || record.m_pages.m_current == 0) {
        CLogFile::GetInstance().Write(L"Error : Set Doc Info---DocID=%I64u; TotalPage=%d; curPage=%d", record.m_docId,
                                      static_cast<int>(record.m_pages.m_total),
                                      static_cast<int>(record.m_pages.m_current));
        return;
    }
    const bool complete = m_pages.m_total != 0 && m_pages.m_current != 0 && !m_pages.m_paths.empty();
    if (record.m_docId == m_docId && complete) {
        m_pages.m_current = record.m_pages.m_current;
    } else {
        m_docId = record.m_docId;
        m_pages.Assign(record.m_pages);
        m_lastStatus = kStatusPageShown;
        SetViewStatus(kStatusPageShown, 0);
        SetDrawEnabled(false);
        if (CPreviewCoverWnd* cover = GetCover(); cover && (cover->GetState() & CPreviewCoverWnd::kLocked)) {
            cover->SetLocked(false);
            cover->Redraw();
        }
    }
    // Never past the last page that has an image.
    m_pages.m_current = std::max<uint16_t>(1, std::min(m_pages.m_current, ShowablePages()));
    ShowCurrentPage(true);
}

void CDocWnd::SetDocument(const DocInfoRecord& doc)
{
    if (doc.m_fileId != 0) {
        m_docId = doc.m_fileId;
        m_filePath = doc.m_fileName;
        m_md5 = doc.m_md5;
    }
    if (doc.m_pagesKnown && doc.m_pages.m_total != 0 && doc.m_pages.m_current != 0) {
        m_pages.Assign(doc.m_pages);
        m_pages.m_current = std::max<uint16_t>(1, std::min(m_pages.m_current, ShowablePages()));
        m_lastStatus = kStatusPageShown;
        SetViewStatus(kStatusPageShown, 0);
        SetDrawEnabled(false);
        ShowCurrentPage(true);
    } else {
        m_lastStatus = kStatusDownloading;
        SetViewStatus(kStatusDownloading, 0);
    }
}

void CDocWnd::SetDrawEnabled(bool on)
{
    CImagePaintControlUI* view = View();
    if (!view || view->IsDrawEnabled() == on)
        return;
    if (!on && view->IsStrokeInProgress()) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        view->SetStrokeInProgress(false);
        view->EndStroke(); // kept and reported when it has two points
        view->Invalidate();
    }
    view->SetDrawEnabled(on);
}

// ---- Annotations ----------------------------------------------------------

void CDocWnd::ReloadAnnotations()
{
    if (m_docId == 0 || m_pages.m_total == 0 || m_pages.m_current == 0)
        return;
    std::vector<DrawRecord*> copies;
    if (CPaintObjStore::GetInstance().CopyItems(kTargetDocument, m_docId, m_pages.m_current, copies)) {
        if (CImagePaintControlUI* view = View())
            view->LoadDrawRecords(copies);
    }
    FreeDrawRecordCopies(copies);
}

void CDocWnd::OnPaintObjChanged(DuiLib::TNotifyUI& msg)
{
    std::unique_ptr<StrokeRecord, StrokeDeleter> stroke(reinterpret_cast<StrokeRecord*>(msg.lParam));
    if (!stroke || !msg.pSender || msg.pSender->GetName().rfind(L"ImageView", 0) != 0)
        return;
    const RECT& area = msg.pSender->GetPos();
    auto change = std::make_unique<PaintChangeRecord>();
    change->m_target = kTargetDocument;
    change->m_operation = static_cast<uint8_t>(msg.wParam);
    change->m_page = m_pages.m_current;
    change->m_docId = m_docId;
    change->m_width = static_cast<uint16_t>(std::max<LONG>(0, area.right - area.left));
    change->m_height = static_cast<uint16_t>(std::max<LONG>(0, area.bottom - area.top));
    change->m_stroke.Assign(*stroke);
    PostRecord(MainWindow(), WM_CLASSROOM_PAINT_CHANGED, 0, std::move(change));
}

// ---- Messages -------------------------------------------------------------

void CDocWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (msg.sType == L"painobjchanged") {
        OnPaintObjChanged(msg);
        return;
    }
    if (msg.sType == L"click" && msg.pSender) {
        const std::wstring name = msg.pSender->GetName();
        if (name == L"PreviousBtn" || name == L"NextBtn") {
            TurnPage(name == L"NextBtn");
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

void CDocWnd::PostShareItem(UINT msg, WPARAM wParam)
{
    if (!m_parent)
        return;
    auto item = std::make_unique<ShareItemRecord>(m_hWnd, ShareItemRecord::kDocument);
    if (DocPagesRecord* doc = item->Document()) {
        doc->m_pages.Assign(m_pages);
        doc->m_docId = m_docId;
    }
    PostRecord(m_parent, msg, wParam, std::move(item));
}

LRESULT CDocWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    handled = FALSE;
    if (msg == WM_CLASSROOM_UPLOAD_STATUS && wParam == 0) {
        handled = TRUE;
        // The record is claimed (copied out and forgotten by its engine)
        // before anything reads it.
        FileTransStatus status;
        if (m_session && m_session->ClaimStatus(lParam, status))
            OnUploadStatus(status);
        return 0;
    }
    if (msg != WM_CLASSROOM_COMMAND)
        return 0;
    switch (wParam) {
    case UI_ITEM_CLOSE:
    case UI_ITEM_SELECT:
    case UI_DOC_SELECT:
    case UI_PAINT_CHANGED:
    case UI_PAINT_REFRESH:
    case UI_DOCINFO_CHANGED:
    case UI_DOC_PROGRESS:
    case UI_DOC_STATUS:
    case UI_PAINT_LOCK:
    case UI_DOC_OPERABLE:
    case UI_SHOW_COVER:
        handled = TRUE;
        OnCommand(wParam, lParam);
        break;
    default:
        break;
    }
    return 0;
}

void CDocWnd::OnCommand(WPARAM code, LPARAM lParam)
{
    switch (code) {
    case UI_ITEM_CLOSE:
        if (lParam & kCloseSelectedFlag)
            PostShareItem(WM_CLASSROOM_SHARE_ITEM, 0);
        if (!m_md5.empty())
            CSqliteMgr::GetInstance()->DeletePPTStatusByMd5(m_md5, RoomId());
        else
            CSqliteMgr::GetInstance()->DeletePPTStatusByFileId(m_docId);
        if (m_parent)
            PostMessageW(m_parent, WM_CLASSROOM_COMMAND, UI_ITEM_CLOSE, reinterpret_cast<LPARAM>(m_container));
        break;
    case UI_ITEM_SELECT:
        if (m_mode != kModeThumbnail)
            break;
        // A deselect only clears the cover's mark; it never puts the document live.
        if (lParam == 0) {
            if (CPreviewCoverWnd* cover = GetCover())
                cover->SetSelected(false, true);
            break;
        }
        PostShareItem(WM_CLASSROOM_SHARE_ITEM, 1);
        break;
    case UI_DOC_SELECT: {
        std::unique_ptr<uint64_t> id(reinterpret_cast<uint64_t*>(lParam));
        if (!id || *id == 0 || *id != m_docId)
            break;
        if (CPreviewCoverWnd* cover = GetCover()) {
            const uint32_t state = cover->GetState();
            if (!(state & (CPreviewCoverWnd::kSelected | CPreviewCoverWnd::kLocked)))
                cover->SetSelected(true, true);
        }
        PostShareItem(WM_CLASSROOM_COMMAND, UI_DOC_SELECT);
        break;
    }
    case UI_PAINT_CHANGED: {
        std::unique_ptr<PageNotifyRecord> notice(reinterpret_cast<PageNotifyRecord*>(lParam));
        if (!notice || notice->m_docId == 0 || notice->m_value == 0 || notice->m_docId != m_docId ||
            m_pages.m_total == 0 || m_pages.m_paths.empty() || m_pages.m_current != notice->m_value)
            break;
        std::vector<DrawRecord*> copies;
        CPaintObjStore::GetInstance().CopyItems(kTargetDocument, m_docId, m_pages.m_current, copies);
        // Also an empty copy: the page was cleared.
        if (CImagePaintControlUI* view = View())
            view->LoadDrawRecords(copies);
        FreeDrawRecordCopies(copies);
        break;
    }
    case UI_PAINT_REFRESH:
        ReloadAnnotations();
        break;
    case UI_DOCINFO_CHANGED: {
        std::unique_ptr<DocPagesRecord, DocPagesDeleter> record(reinterpret_cast<DocPagesRecord*>(lParam));
        if (record)
            SetDocInfo(*record);
        break;
    }
    case UI_DOC_PROGRESS: {
        std::unique_ptr<PageNotifyRecord> notice(reinterpret_cast<PageNotifyRecord*>(lParam));
        if (notice && notice->m_docId != 0 && notice->m_docId == m_docId && m_lastStatus != kStatusPageShown) {
            m_lastStatus = kStatusDownloading;
            SetViewStatus(kStatusDownloading, notice->m_value);
        }
        break;
    }
    case UI_DOC_STATUS:
        SetViewStatus(static_cast<int>(lParam), 0);
        break;
    case UI_PAINT_LOCK:
        SetDrawEnabled(lParam != 0);
        break;
    case UI_DOC_OPERABLE:
        SetOperable(lParam != 0);
        break;
    case UI_SHOW_COVER:
        if (m_cover)
            ::ShowWindow(m_cover, lParam != 0 ? SW_SHOWNOACTIVATE : SW_HIDE);
        break;
    default:
        break;
    }
}
