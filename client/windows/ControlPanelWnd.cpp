// CControlPanelWnd: items on air and off air, the thumbnails of the room's
// documents, the camera check and the opening of a slide file.
#include "client/windows/ControlPanelWnd.h"

#include "client/controls/ControlFactory.h"
#include "client/controls/KRMessageBox.h"
#include "client/controls/WinContainerUI.h"
#include "client/core/DrawRecords.h"
#include "client/core/LanguageTable.h"
#include "client/core/LogFile.h"
#include "client/core/MD5.h"
#include "client/core/Roles.h"
#include "client/core/ScopedLock.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/AvSession.h"
#include "client/windows/DocWnd.h"
#include "client/windows/PreviewCoverWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/Folders.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>
#include <fstream>

namespace {

// DuiLib colours carry alpha in the top byte, so both borders are fully opaque.
constexpr DWORD kOnAirBorder = 0xFF00C090;
constexpr DWORD kOffAirBorder = 0xFFFFFFFF;
// The size passed when the document window is created. kThumbAttributes repeats the same 120 by 90
// for the container around it, so change the two together.
constexpr int kThumbWidth = 120;
constexpr int kThumbHeight = 90;
constexpr const wchar_t* kThumbAttributes = L"height=\"90\" width=\"120\" padding=\"10,10,0,0\" bkcolor=\"#FFFFFFFF\"";
// The one status code that SetDocumentStatus sends as a heap record with a value. Other codes
// travel as a bare number.
constexpr int kStatusProgress = 7;
// CheckStoredStatus treats a stored status other than this one as an upload still under way.
constexpr int kPptConverted = 0;
constexpr int kPptChosen = 1;

CSessionContext* Context()
{
    return CSessionContext::GetInstance();
}

// Null when there is no session. PostRecord checks the handle, so a record meant for a missing
// main window is freed instead of posted.
HWND MainWindow()
{
    CSessionContext* context = Context();
    return context ? context->m_mainWnd : nullptr;
}

constexpr int kTextUploadNotStarted = 6;
constexpr int kTextSlides = 88;

CLanguageTable* Language()
{
    CSessionContext* context = Context();
    return context ? context->GetLanguage() : nullptr;
}

// The fallback is used only when there is no session or no language table. With a table, whatever
// GetText returns for the id is shown.
std::wstring Text(int id, const wchar_t* fallback)
{
    CLanguageTable* language = Language();
    return language ? language->GetText(id) : std::wstring(fallback);
}

uint32_t RoomId()
{
    CSessionContext* context = Context();
    return context ? context->m_room.m_roomId : 0;
}

// Guards against handles whose window has already been destroyed as well as null ones, because the
// panel keeps handles of windows that can close on their own.
bool IsWnd(HWND hwnd)
{
    return hwnd && IsWindow(hwnd);
}

// Posts a heap record; a post that fails frees it.
template <typename T, typename D = std::default_delete<T>>
void PostRecord(HWND hwnd, UINT msg, WPARAM wParam, std::unique_ptr<T, D> record)
{
    // Ownership passes to the receiving window only once the post succeeds, and the receiver must
    // then free the record. Until release() runs, the unique_ptr still frees it on every other
    // path.
    if (IsWnd(hwnd) && PostMessageW(hwnd, msg, wParam, reinterpret_cast<LPARAM>(record.get())))
        record.release();
}

// Lets PostRecord free a page record through DeleteDocPagesRecord instead of plain delete when the
// post fails.
struct DocPagesDeleter
{
    void operator()(DocPagesRecord* record) const { DeleteDocPagesRecord(record); }
};

// Two items are the same when kind and source window match. The camera index is not compared, and
// an empty slot matches nothing.
bool SameItem(const ShareItemRecord* held, const ShareItemRecord& r)
{
    return held && held->GetKind() == r.GetKind() && held->GetSource() == r.GetSource();
}

// The file's digest, or empty when it cannot be read.
std::wstring FileDigest(const std::wstring& path)
{
    // Read in binary mode so that the digest covers the exact bytes of the file. OpenDocument
    // relies on an empty result to refuse the file.
    std::ifstream in(WideToUtf8String(path), std::ios::binary);
    CMD5 md5;
    md5.UpdateFromStream(in);
    return Utf8ToWideString(md5.HexDigest());
}

} // namespace

// Only a pointer to the export table is kept, so a table passed in must outlive the panel. The
// default file chooser looks up its label each time it is called, and SetFileChooser can replace
// it.
CControlPanelWnd::CControlPanelWnd(const SonviaApi* sonvia) : m_sonvia(sonvia ? sonvia : &LibrarySonviaApi())
{
    RegisterWindowMessageRelease();
    m_chooseFile = [](HWND owner, std::wstring* path) {
        // One entry for both kinds; the dialog writes the patterns after the name.
        return platform::ui::GetOpenFilePath(owner, {{Text(kTextSlides, L"Slides"), L"*.ppt;*.pptx"}}, path);
    };
}

CControlPanelWnd::~CControlPanelWnd()
{
    // The items hold no windows of their own here, and the list holds plain pointers, so clearing
    // them closes no document window.
    m_cameraItem.reset();
    m_documentItem.reset();
    CScopedLock lock(&m_docLock);
    m_docWindows.clear();
}

// The object frees itself after its last window message, so it must be created with new, and no
// member may be touched after this call.
void CControlPanelWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

// Builds the two skin elements that come from the client's own control factory. The class name is
// matched without regard to case, and null is returned for other names.
DuiLib::CControlUI* CControlPanelWnd::CreateControl(LPCTSTR className)
{
    if (className && (wcscasecmp(className, L"WinContainer") == 0 || wcscasecmp(className, L"ScrollHorLayout") == 0))
        return CreateClientControl(className);
    return nullptr;
}

LRESULT CControlPanelWnd::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Enter and Escape never close the panel.
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        handled = true;
        return 0;
    }
    return WindowImplBase::MessageHandler(msg, wParam, lParam, handled);
}

// Null when the skin has no such control or when it is not an option, so callers must test the
// result before use.
DuiLib::COptionUI* CControlPanelWnd::Check(const wchar_t* name)
{
    DuiLib::CControlUI* control = m_PaintManager.FindControl(name);
    return control ? static_cast<DuiLib::COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}

void CControlPanelWnd::PostToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (IsWnd(hwnd))
        PostMessageW(hwnd, msg, wParam, lParam);
}

// ---- Window and list ------------------------------------------------------

LRESULT CControlPanelWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The layer reports a changed position as WM_MOVE and WM_SIZE.
    if (msg == WM_MOVE || msg == WM_SIZE)
        OnWindowPosChanged();
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

// The thumbnails are windows of their own, so moving the panel does not tell them to realign. Each
// hosted window gets a posted WM_MOVE as a nudge, with no position in it. Nothing is sent while
// the panel or its list is hidden.
void CControlPanelWnd::OnWindowPosChanged()
{
    DuiLib::CControlUI* control = m_PaintManager.FindControl(L"ControlPanel");
    auto* list = control ? static_cast<DuiLib::CContainerUI*>(control->GetInterface(L"Container")) : nullptr;
    if (!IsWindowVisible(m_hWnd) || !list || !list->IsVisible())
        return;
    for (int i = 0; i < list->GetCount(); ++i) {
        // The list also holds ordinary controls such as the open-file button. The cast skips them.
        if (auto* host = dynamic_cast<CWinContainerUI*>(list->GetItemAt(i)))
            PostToWindow(host->GetWindow(), WM_MOVE, 0, 0);
    }
}

// Tells each thumbnail in the presenter's list to show or hide its cover, then shows or hides the
// panel itself. The commands are posted, so a cover reacts when its window next handles messages,
// not before this method returns.
void CControlPanelWnd::ShowControlPanel(bool show)
{
    DuiLib::CControlUI* control = m_PaintManager.FindControl(L"ControlPanel");
    auto* list = control ? static_cast<DuiLib::CContainerUI*>(control->GetInterface(L"Container")) : nullptr;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        if (auto* host = dynamic_cast<CWinContainerUI*>(list->GetItemAt(i)))
            PostToWindow(host->GetWindow(), WM_CLASSROOM_COMMAND, UI_SHOW_COVER, show ? 1 : 0);
    }
    // The second argument is whether to take the focus, so the panel takes it only when it is
    // being shown.
    ShowWindow(show, show);
}

// Does not lock by itself: the caller must already hold m_docLock. Dropping entries by handle
// first means that the CDocWnd pointers are then used only for windows that still exist.
void CControlPanelWnd::PruneDocumentWindows()
{
    m_docWindows.erase(std::remove_if(m_docWindows.begin(), m_docWindows.end(),
                                      [](const auto& entry) { return !IsWnd(entry.first); }),
                       m_docWindows.end());
}

bool CControlPanelWnd::HasDocumentWindow(uint64_t docId)
{
    return FindDocumentWindow(docId) != nullptr;
}

// The lock covers only the search. The window can be gone by the time the caller uses the handle,
// which is why the posting helpers test it again. Null means that no listed window shows this
// document.
HWND CControlPanelWnd::FindDocumentWindow(uint64_t docId)
{
    CScopedLock lock(&m_docLock);
    PruneDocumentWindows();
    for (const auto& [hwnd, wnd] : m_docWindows) {
        if (wnd->GetDocId() == docId)
            return hwnd;
    }
    return nullptr;
}

// Only forgets the entry. The window is not closed, and an unknown handle changes nothing.
void CControlPanelWnd::RemoveDocumentWindow(HWND hwnd)
{
    CScopedLock lock(&m_docLock);
    PruneDocumentWindows();
    m_docWindows.erase(std::remove_if(m_docWindows.begin(), m_docWindows.end(),
                                      [hwnd](const auto& entry) { return entry.first == hwnd; }),
                       m_docWindows.end());
}

// A null object or one without a live window is ignored. Entries are not checked for duplicates
// here, so callers look up the document id first or pass a newly made window.
void CControlPanelWnd::AddDocumentWindow(CDocWnd* wnd)
{
    if (!wnd || !IsWnd(wnd->GetHWND()))
        return;
    CScopedLock lock(&m_docLock);
    PruneDocumentWindows();
    m_docWindows.emplace_back(wnd->GetHWND(), wnd);
}

size_t CControlPanelWnd::DocumentWindowCount()
{
    CScopedLock lock(&m_docLock);
    PruneDocumentWindows();
    return m_docWindows.size();
}

// Makes the document window first, then puts a container for it into the list and links the two in
// both directions. The caller gets null on failure, with nothing left in the list, and must itself
// add the window to the document list.
CDocWnd* CControlPanelWnd::CreateThumbnail(DuiLib::CContainerUI* list, bool participant)
{
    if (!list)
        return nullptr;
    auto host = std::make_unique<CWinContainerUI>();
    host->ApplyAttributeList(kThumbAttributes);
    auto* wnd = new CDocWnd(participant ? CDocWnd::kModePlain : CDocWnd::kModeThumbnail);
    // Without a window the object can simply be deleted. Once the window exists, the later failure
    // path closes it through its handle instead.
    if (!wnd->CreateDocWindow(m_hWnd, L"Video", 0, 0, kThumbWidth, kThumbHeight)) {
        delete wnd;
        return nullptr;
    }
    // Participant thumbnails have no page buttons in view. A skin without those buttons is
    // accepted.
    if (participant) {
        for (const wchar_t* name : {L"PreviousBtn", L"NextBtn"}) {
            if (DuiLib::CControlUI* button = wnd->GetPaintManager()->FindControl(name))
                button->SetVisible(false);
        }
    }
    // Before the last item, which is the list's open-file button.
    const int at = std::max(0, list->GetCount() - 1);
    // AddAt receives a released pointer, so a copy is kept to free the container if the list
    // refuses it. With four items the new one goes to index 3, and the open-file button moves to
    // index 4. An empty list gives index 0.
    CWinContainerUI* raw = host.get();
    if (!list->AddAt(host.release(), at)) {
        delete raw;
        ::DestroyWindow(wnd->GetHWND());
        return nullptr;
    }
    raw->SetWindow(wnd->GetHWND());
    wnd->SetContainer(raw);
    return wnd;
}

// The new item counts towards the scroll range only after a layout pass. Marking the layout as
// stale and painting at once forces that pass, so that EndRight reaches the true end.
void CControlPanelWnd::ScrollToEnd(DuiLib::CContainerUI* list)
{
    m_PaintManager.NeedUpdate();
    ::UpdateWindow(m_hWnd);
    if (list)
        list->EndRight();
}

void CControlPanelWnd::RemoveThumbnail(DuiLib::CControlUI* container)
{
    DuiLib::CControlUI* control = m_PaintManager.FindControl(L"ControlPanel");
    auto* list = control ? static_cast<DuiLib::CContainerUI*>(control->GetInterface(L"Container")) : nullptr;
    // The pointer arrives in a window message, so it is first looked up among the list's items.
    // Only a container found there is cast and removed.
    if (!list || !container || list->GetItemIndex(container) < 0)
        return;
    // The handle has to be read before Remove, because the container may be gone afterwards.
    // Forgetting the window first also keeps it from being found while it closes.
    if (auto* host = dynamic_cast<CWinContainerUI*>(container))
        RemoveDocumentWindow(host->GetWindow());
    // The container closes its window as it goes.
    list->Remove(container);
}

// ---- Documents from the main window ---------------------------------------

void CControlPanelWnd::AddRoomDocuments(uint64_t selectId, const std::vector<DocInfoRecord>& docs)
{
    DuiLib::CControlUI* control = m_PaintManager.FindControl(L"ControlPanel");
    auto* list = control ? static_cast<DuiLib::CContainerUI*>(control->GetInterface(L"Container")) : nullptr;
    for (const DocInfoRecord& doc : docs) {
        // A document that already has a thumbnail does not get a second one. Its window is only
        // told to select itself when it is the requested document.
        if (HWND existing = FindDocumentWindow(doc.m_fileId)) {
            if (doc.m_fileId == selectId)
                PostRecord(existing, WM_CLASSROOM_COMMAND, UI_DOC_SELECT, std::make_unique<uint64_t>(doc.m_fileId));
            continue;
        }
        CDocWnd* wnd = CreateThumbnail(list, false);
        if (!wnd)
            continue;
        // A folded panel keeps the cover hidden until it shows again.
        if (CPreviewCoverWnd* cover = wnd->GetCover())
            ::ShowWindow(cover->GetHWND(), IsWindowVisible(m_hWnd) ? SW_SHOWNOACTIVATE : SW_HIDE);
        wnd->ShowWindow(true, true);
        ScrollToEnd(list);
        wnd->SetDocument(doc);
        AddDocumentWindow(wnd);
    }
}

void CControlPanelWnd::AddParticipantDocuments(const std::vector<DocInfoRecord>& docs)
{
    DuiLib::CControlUI* control = m_PaintManager.FindControl(L"ControlPanel_Participant");
    auto* list = control ? static_cast<DuiLib::CContainerUI*>(control->GetInterface(L"Container")) : nullptr;
    for (const DocInfoRecord& doc : docs) {
        if (HasDocumentWindow(doc.m_fileId))
            continue;
        CDocWnd* wnd = CreateThumbnail(list, true);
        if (!wnd)
            continue;
        wnd->ShowWindow(true, true);
        ScrollToEnd(list);
        wnd->SetDocument(doc);
        AddDocumentWindow(wnd);
    }
}

// Does nothing when the document has no window. The page list is copied into a heap record because
// the message is handled after this call has returned.
void CControlPanelWnd::SetDocumentPages(bool select, const DocPageList& pages, uint64_t docId)
{
    HWND wnd = FindDocumentWindow(docId);
    if (!wnd)
        return;
    auto record = std::unique_ptr<DocPagesRecord, DocPagesDeleter>(new DocPagesRecord);
    record->m_pages.Assign(pages);
    record->m_docId = docId;
    // Posted before the selection. Messages posted to one window keep their order, so the new
    // pages arrive before the document is asked to select itself.
    PostRecord(wnd, WM_CLASSROOM_COMMAND, UI_DOCINFO_CHANGED, std::move(record));
    if (select)
        PostRecord(wnd, WM_CLASSROOM_COMMAND, UI_DOC_SELECT, std::make_unique<uint64_t>(docId));
}

void CControlPanelWnd::SelectDocument(uint64_t docId)
{
    if (HWND wnd = FindDocumentWindow(docId))
        PostRecord(wnd, WM_CLASSROOM_COMMAND, UI_DOC_SELECT, std::make_unique<uint64_t>(docId));
}

// Progress goes out as a heap record: code 7 with value 42 posts UI_DOC_PROGRESS with m_value 42.
// For any other code, value is ignored and the code itself is the lParam of UI_DOC_STATUS.
void CControlPanelWnd::SetDocumentStatus(uint64_t docId, int code, int value)
{
    HWND wnd = FindDocumentWindow(docId);
    if (!wnd)
        return;
    if (code == kStatusProgress) {
        auto notice = std::make_unique<PageNotifyRecord>();
        notice->m_docId = docId;
        notice->m_value = static_cast<uint16_t>(value);
        PostRecord(wnd, WM_CLASSROOM_COMMAND, UI_DOC_PROGRESS, std::move(notice));
        return;
    }
    PostToWindow(wnd, WM_CLASSROOM_COMMAND, UI_DOC_STATUS, code);
}

// ---- Check boxes and tabs ---------------------------------------------------

bool CControlPanelWnd::CheckWhiteboard()
{
    DuiLib::COptionUI* check = Check(L"WhiteBoardCheck");
    if (!check)
        return false;
    const bool was = check->IsSelected();
    if (!was) {
        check->SetBorderColor(kOnAirBorder);
        check->Selected(true, true); // reported like a click
    }
    return was;
}

// The border is set on every call, but the selection changes only when it differs. Repeating the
// current state therefore raises no notification and sends nothing to the main window.
bool CControlPanelWnd::SetScreenShareCheck(bool on)
{
    DuiLib::COptionUI* check = Check(L"ScreenShareCheck");
    if (!check)
        return false;
    const bool was = check->IsSelected();
    check->SetBorderColor(on ? kOnAirBorder : kOffAirBorder);
    if (was != on)
        check->Selected(on, true);
    return was;
}

bool CControlPanelWnd::SwitchPanelTab(uint8_t role)
{
    int page = -1;
    // The speaking test comes first, so a role that passed both tests would get page 1. A role
    // that passes neither leaves the tab as it is.
    if (IsSpeakingRole(role))
        page = 1;
    else if (IsTeacherRole(role))
        page = 0;
    if (page < 0)
        return false;
    if (auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(m_PaintManager.FindControl(L"SwitchTab")))
        tab->SelectItem(page);
    return true;
}

// Reached through the selectchanged notification, so changes made by code with reporting on take
// the same path as clicks. The item has no source window, which is why it goes straight to the
// main window and not through OnShareItem.
void CControlPanelWnd::OnCheckChanged(DuiLib::COptionUI* check, int kind)
{
    const bool on = check->IsSelected();
    check->SetBorderColor(on ? kOnAirBorder : kOffAirBorder);
    PostRecord(MainWindow(), WM_CLASSROOM_SHARE_ITEM, on ? 1 : 0, std::make_unique<ShareItemRecord>(nullptr, kind));
}

// ---- Items on air ------------------------------------------------------------

void CControlPanelWnd::TakeDownItem(int kind)
{
    std::unique_ptr<ShareItemRecord>* held = nullptr;
    if (m_cameraItem && m_cameraItem->GetKind() == kind)
        held = &m_cameraItem;
    else if (m_documentItem && m_documentItem->GetKind() == kind)
        held = &m_documentItem;
    if (held) {
        // The handle is copied out first because reset destroys the record. A camera added by
        // OnAddCamera has no source, and PostToWindow drops the null handle.
        const HWND source = (*held)->GetSource();
        held->reset();
        PostToWindow(source, WM_CLASSROOM_COMMAND, UI_ITEM_SELECT, 0);
        return;
    }
    if (kind != ShareItemRecord::kWhiteboard && kind != ShareItemRecord::kScreen)
        return;
    DuiLib::COptionUI* check = Check(kind == ShareItemRecord::kWhiteboard ? L"WhiteBoardCheck" : L"ScreenShareCheck");
    if (!check)
        return;
    check->SetBorderColor(kOffAirBorder);
    // Clearing the box with reporting on leads to OnCheckChanged, which posts the off-air item to
    // the main window. A box already clear sends nothing.
    if (check->IsSelected())
        check->Selected(false, true);
}

void CControlPanelWnd::OnShareItem(bool live, const ShareItemRecord& r)
{
    const int kind = r.GetKind();
    if (kind < ShareItemRecord::kCamera || kind > ShareItemRecord::kScreen)
        return;
    // OnAddCamera posts a camera without a source window, so only the other kinds are refused for
    // lacking one.
    if (kind != ShareItemRecord::kCamera && !r.GetSource())
        return;
    if (!live) {
        // Only the source that is on air can take itself off. If document A is held and B asks to
        // go off air, the request is dropped and A stays.
        if (kind == ShareItemRecord::kCamera && !(m_cameraItem && m_cameraItem->GetSource() == r.GetSource()))
            return;
        if (kind == ShareItemRecord::kDocument && !(m_documentItem && m_documentItem->GetSource() == r.GetSource()))
            return;
        PostRecord(MainWindow(), WM_CLASSROOM_SHARE_ITEM, 0, std::make_unique<ShareItemRecord>(r));
        if (kind == ShareItemRecord::kCamera)
            m_cameraItem.reset();
        else if (kind == ShareItemRecord::kDocument)
            m_documentItem.reset();
        return;
    }
    // One camera at a time: while one is held, another camera request is ignored, whatever its
    // source. It has to be taken down first.
    if (m_cameraItem && m_cameraItem->GetKind() == kind)
        return;
    if (SameItem(m_documentItem.get(), r))
        return;
    // The previous document is told that it is no longer selected, and its slot is overwritten
    // below. The main window receives only the new item, with no separate off-air message for the
    // old one. A late off-air request from the old window no longer matches the held source and is
    // dropped.
    if (kind == ShareItemRecord::kDocument && m_documentItem)
        PostToWindow(m_documentItem->GetSource(), WM_CLASSROOM_COMMAND, UI_ITEM_SELECT, 0);
    PostRecord(MainWindow(), WM_CLASSROOM_SHARE_ITEM, 1, std::make_unique<ShareItemRecord>(r));
    if (kind == ShareItemRecord::kCamera)
        m_cameraItem = std::make_unique<ShareItemRecord>(r);
    else if (kind == ShareItemRecord::kDocument)
        m_documentItem = std::make_unique<ShareItemRecord>(r);
}

// Records the choice without posting anything to the main window, unlike OnShareItem. Here a
// different camera replaces the held one, where OnShareItem would ignore it. Whiteboard and screen
// items change nothing.
void CControlPanelWnd::OnDocumentChosen(const ShareItemRecord& r)
{
    const int kind = r.GetKind();
    if (kind < ShareItemRecord::kCamera || kind > ShareItemRecord::kScreen || !r.GetSource())
        return;
    if (SameItem(m_cameraItem.get(), r) || SameItem(m_documentItem.get(), r))
        return;
    if (kind == ShareItemRecord::kCamera) {
        if (m_cameraItem)
            PostToWindow(m_cameraItem->GetSource(), WM_CLASSROOM_COMMAND, UI_ITEM_SELECT, 0);
        m_cameraItem = std::make_unique<ShareItemRecord>(r);
    } else if (kind == ShareItemRecord::kDocument) {
        if (m_documentItem)
            PostToWindow(m_documentItem->GetSource(), WM_CLASSROOM_COMMAND, UI_ITEM_SELECT, 0);
        m_documentItem = std::make_unique<ShareItemRecord>(r);
    }
}

LRESULT CControlPanelWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    handled = FALSE;
    if (msg == WM_CLASSROOM_SHARE_ITEM) {
        handled = TRUE;
        // Takes over the record the sender released, so it is freed on every path. A null lParam
        // is accepted and does nothing.
        std::unique_ptr<ShareItemRecord> record(reinterpret_cast<ShareItemRecord*>(lParam));
        if (record)
            OnShareItem(wParam != 0, *record);
        return 0;
    }
    if (msg != WM_CLASSROOM_COMMAND)
        return 0;
    if (wParam == UI_ITEM_CLOSE) {
        handled = TRUE;
        // This lParam is a borrowed control pointer, not a heap record, so it must not be freed
        // here.
        RemoveThumbnail(reinterpret_cast<DuiLib::CControlUI*>(lParam));
        return 0;
    }
    // The same command has two payloads. Sent to the panel it carries a ShareItemRecord, while the
    // panel sends document windows a uint64_t with the document id. Mixing them up would free the
    // wrong type.
    if (wParam == UI_DOC_SELECT) {
        handled = TRUE;
        std::unique_ptr<ShareItemRecord> record(reinterpret_cast<ShareItemRecord*>(lParam));
        if (record)
            OnDocumentChosen(*record);
        return 0;
    }
    return 0;
}

// ---- Clicks -------------------------------------------------------------------

void CControlPanelWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (!msg.pSender) {
        WindowImplBase::Notify(msg);
        return;
    }
    const std::wstring name = msg.pSender->GetName();
    // The control is looked up again by name to get it as an option. These notifications end here
    // and do not reach the base class.
    if (msg.sType == L"selectchanged" && (name == L"WhiteBoardCheck" || name == L"ScreenShareCheck")) {
        if (DuiLib::COptionUI* check = Check(name.c_str()))
            OnCheckChanged(check, name == L"WhiteBoardCheck" ? ShareItemRecord::kWhiteboard : ShareItemRecord::kScreen);
        return;
    }
    if (msg.sType == L"click") {
        if (name == L"AddCameraBtn") {
            OnAddCamera();
            return;
        }
        if (name == L"OpenFileBtn" || name == L"OpenFileBtn_Participant") {
            OpenDocument(name == L"OpenFileBtn_Participant");
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

// Asks the library for cameras before putting one on air. When no handle can be made, the check is
// skipped and the camera item is posted all the same.
void CControlPanelWnd::OnAddCamera()
{
    void* handle = m_sonvia->Create ? m_sonvia->Create() : nullptr;
    if (handle) {
        SonviaDeviceNames names = {};
        const long found = m_sonvia->QueryCameras ? m_sonvia->QueryCameras(handle, names) : 0;
        // Closed before the result is judged, so the handle is released whether or not a camera
        // was found. A missing query export counts as no camera.
        if (m_sonvia->Close)
            m_sonvia->Close(handle);
        if (found <= 0) {
            ShowMessageBox(nullptr, Text(53, L"Camera not detected"), Text(31, L"Warning"), 0);
            return;
        }
    }
    auto item = std::make_unique<ShareItemRecord>(nullptr, ShareItemRecord::kCamera);
    CSessionContext* context = Context();
    if (int32_t* index = item->CameraIndex())
        *index = context ? context->GetAvSettings().m_cameraIndex : 0;
    // Posted to the panel itself, so the request passes the same checks in OnShareItem as one from
    // any other source.
    PostRecord(m_hWnd, WM_CLASSROOM_SHARE_ITEM, 1, std::move(item));
}

// True means that the upload may go ahead. Rows are looked up by digest and room, so a renamed
// copy of a file is recognised, while the same file in another room has a row of its own.
bool CControlPanelWnd::CheckStoredStatus(const std::wstring& path, const std::wstring& md5)
{
    CSqliteMgr* store = CSqliteMgr::GetInstance();
    const uint32_t room = RoomId();
    int status = -1;
    uint64_t fileId = 0;
    if (!store->GetPPTStatus(status, md5, room, &fileId))
        return true;
    CLanguageTable* language = Language();
    const std::wstring caption = Text(39, L"Prompt");
    if (status != kPptConverted) {
        const std::wstring text = language ? FormatWide(L"%s\n%s", path.c_str(), language->GetText(40).c_str())
                                           : FormatWide(L"%s\nFile is being uploaded, please don't re-pick it!", path.c_str());
        ShowMessageBox(nullptr, text, caption, 0);
        return false;
    }
    // A converted row without a file id cannot lead to any pages. It is deleted so that the file
    // can be uploaded again.
    if (fileId == 0) {
        store->DeletePPTStatusByMd5(md5, room);
        return true;
    }
    DocPageList pages;
    if (!store->GetPPTInfo(pages, fileId))
        return true;
    // The file counts as uploaded only if every page is on disk. With m_total 12, a list of 11
    // paths fails at once, and 12 paths with one file missing fail in the loop. A total of 0 also
    // fails. The stale row is then deleted and a new upload allowed.
    bool complete = pages.m_total != 0 && pages.m_paths.size() >= pages.m_total;
    for (size_t i = 0; complete && i < pages.m_total; ++i)
        complete = platform::IsRegularFile(WideToUtf8String(pages.m_paths[i]));
    if (!complete) {
        store->DeletePPTStatusByMd5(md5, room);
        return true;
    }
    const std::wstring text = language ? FormatWide(L"%s\n%s", path.c_str(), language->GetText(41).c_str())
                                       : FormatWide(L"%s\nFile has been already uploaded, please don't re-upload!", path.c_str());
    ShowMessageBox(nullptr, text, caption, 0);
    return false;
}

// Runs in a fixed order: choose, digest, check the store, find the list, check the role, and only
// then create the thumbnail. The checks before creation leave no window and no new row behind when
// they stop the method.
void CControlPanelWnd::OpenDocument(bool participant)
{
    std::wstring path;
    if (!m_chooseFile || !m_chooseFile(m_hWnd, &path) || path.empty())
        return;
    const std::wstring md5 = FileDigest(path);
    if (md5.empty()) {
        // Without a digest the store cannot tell this file from any other: refused.
        CLogFile::GetInstance().Write(L"Error : calculate MD5 value of file (%s) failed.", path.c_str());
        const std::wstring reason = Text(kTextUploadNotStarted, L"Failed to start the upload");
        ShowMessageBox(nullptr, FormatWide(L"%s\n%s", path.c_str(), reason.c_str()), Text(29, L"Error"), 0);
        return;
    }
    if (!CheckStoredStatus(path, md5))
        return;
    DuiLib::CControlUI* control =
        m_PaintManager.FindControl(participant ? L"ControlPanel_Participant" : L"ControlPanel");
    auto* list = control ? static_cast<DuiLib::CContainerUI*>(control->GetInterface(L"Container")) : nullptr;
    if (!list)
        return;
    CSessionContext* context = Context();
    // The participant strip accepts files only while the user has a speaking role. Without a
    // session the request is dropped silently.
    if (participant && !(context && IsSpeakingRole(context->GetRole())))
        return;
    CDocWnd* wnd = CreateThumbnail(list, participant);
    // Returning before the row is written matters: a kPptChosen row with no upload behind it would
    // make CheckStoredStatus refuse the file the next time it is picked.
    if (!wnd)
        return;
    wnd->ShowDocWindow(true);
    ScrollToEnd(list);
    wnd->SetFileMd5(md5);
    // The row exists before the upload starts, so that the upload's own status lands on it.
    CSqliteMgr::GetInstance()->SetPPTStatus(kPptChosen, md5, RoomId(), 0);
    wnd->StartUpload(path);
    AddDocumentWindow(wnd);
}
