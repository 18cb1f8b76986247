// CMainWnd's live content area: the main and vice screens and what they host,
// the presenter's choices turned into live commands, the live events from the
// room, the windows that float over the area, and the live source of the
// audio/video session.
#include "client/windows/MainWnd.h"

#include "client/controls/WinContainerUI.h"
#include "client/core/DrawRecords.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/filetrans/FileTransferSession.h"
#include "client/windows/AvSession.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/DocWnd.h"
#include "client/windows/ShareScreenWnd.h"
#include "client/windows/VideoWnd.h"
#include "client/windows/WhiteboardWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/WindowApi.h"

namespace {

// What a screen shows: nothing, or content of one of the share items' kinds.
constexpr int kNoContent = 0;
// Positions of live content: the main or the vice screen; none once taken down.
constexpr int kScreenNone = 0;
// The same numbers travel in the position bits of a live/position byte, so they are passed to
// LivingState::WithPosition and compared with LivingState::PositionOf as they are. Changing them
// would change what the room is told.
constexpr int kScreenMain = 1;
constexpr int kScreenVice = 2;
constexpr uint16_t kCmdSwapScreen = 827;

// The live area's background picture and the size it is drawn at, centred.
constexpr int kBackgroundWidth = 730;
constexpr int kBackgroundHeight = 600;
// The vice cover lies over "ViceScreenCtner": its offset from the window's
// top right corner and its size, as the skin lays the right part out.
constexpr int kViceCoverFromRight = 257;
constexpr int kViceCoverFromTop = 57;
constexpr int kViceCoverWidth = 240;
constexpr int kViceCoverHeight = 160;
// Encoder sizes for the camera on the main and on the vice screen.
constexpr int kMainEncodeWidth = 640;
constexpr int kMainEncodeHeight = 480;
constexpr int kViceEncodeWidth = 320;
constexpr int kViceEncodeHeight = 240;

// The hosted window objects delete themselves when their windows go, so a kept handle can be stale
// as well as null. Both are tested before a handle is used.
bool IsWnd(HWND hwnd)
{
    return hwnd && IsWindow(hwnd);
}

// A value to a content window that may not have been made.
void PostValue(HWND window, WPARAM code, LPARAM value)
{
    // The message is posted, so the caller does not wait and the window acts on it later. Only
    // plain numbers belong here, since nothing would free a pointer if the post failed.
    if (IsWnd(window))
        PostMessageW(window, WM_CLASSROOM_COMMAND, code, value);
}

int LiveFlag(uint8_t b)
{
    return LivingState::IsLiveByte(b) ? 1 : 0;
}

// A live/position byte with the live bits set to `live` and the position kept.
uint8_t WithLive(uint8_t b, bool live)
{
    // The low six bits hold the position and the top two the live state. Taking 0x42 off the air
    // gives 0x42 & 0x3F = 0x02: no longer live, but still remembering the vice screen.
    return static_cast<uint8_t>((b & 0x3F) | (live ? LivingState::kLive : 0));
}

// The configured video bit rate; an unset one (0) is the session's default, as at the join.
int BitRate()
{
    CSessionContext* context = CSessionContext::GetInstance();
    const int configured = context ? context->m_videoBitrate : 0;
    return configured == 0 ? AvSession::kDefaultBitRate : configured;
}

} // namespace

// Without a session context nobody counts as presenter, so the vice cover is left alone and no
// swap is sent to the room.
bool CMainWnd::IsPresenter() const
{
    CSessionContext* context = Context();
    return context && IsTeacherRole(context->GetRole());
}

// Gates what goes out to the room. Before the class has begun the handlers still update m_living,
// so the choices are held, but no live command is sent.
bool CMainWnd::InClass() const
{
    CSessionContext* context = Context();
    return context && context->m_room.m_state == RoomInfoRecord::kStateBegun;
}

// ---------------------------------------------------------------------------
// The hosted windows

void CMainWnd::CreateLiveWindows()
{
    // Each window object deletes itself when its window is gone; one that
    // could not be made is skipped.
    auto* video = new CVideoWnd;
    m_videoLive = video->CreateVideoWindow(m_hWnd, L"VideoLive");
    // On failure the object has no window to end its life and must be deleted here. On success the
    // window starts hidden, and AttachToScreen brings it up once there is something to show.
    if (!m_videoLive)
        delete video;
    else
        ::ShowWindow(m_videoLive, SW_HIDE);

    auto* doc = new CDocWnd(CDocWnd::kModePlain);
    m_docLive = doc->CreateDocWindow(m_hWnd, L"DocLive", CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    if (!m_docLive)
        delete doc;
    else
        doc->ShowDocWindow(false);

    auto* whiteboard = new CWhiteboardWnd;
    m_whiteboardLive = whiteboard->CreateWhiteboardWindow(m_hWnd, L"WhiteboardLive");
    if (!m_whiteboardLive)
        delete whiteboard;

    auto* share = new CShareScreenWnd;
    // Unlike the other three, this window is not given m_hWnd: OnShareItem hides the main window
    // while the screen is shared.
    m_shareScreenWnd = share->CreateShareScreenWindow();
    if (!m_shareScreenWnd)
        delete share;
}

// Moves a hosted window into one screen's container and records what kind of content is there. Any
// screen value other than kScreenMain is taken as the vice screen, so callers check positions from
// the room first. False means the container was not found, and then nothing has changed.
bool CMainWnd::AttachToScreen(int screen, HWND window, int kind)
{
    auto* main = dynamic_cast<CWinContainerUI*>(Find(L"MainScreenCtner"));
    auto* vice = dynamic_cast<CWinContainerUI*>(Find(L"ViceScreenCtner"));
    CWinContainerUI* target = screen == kScreenMain ? main : vice;
    CWinContainerUI* other = screen == kScreenMain ? vice : main;
    if (!target)
        return false;
    // A window has one place: moving it here leaves the other screen empty,
    // and a window it replaces here is off the screens.
    if (other && other->GetWindow() == window) {
        if (screen == kScreenMain)
            EmptyViceScreen();
        else
            EmptyMainScreen();
    }
    // Read only after the other screen was emptied. The window being replaced is hidden here
    // because its kind is simply overwritten below, and no later take-down of that kind would find
    // it on this screen.
    HWND previous = target->GetWindow();
    if (previous && previous != window && IsWnd(previous))
        ::ShowWindow(previous, SW_HIDE);
    target->SetWindow(window);
    if (screen == kScreenMain) {
        m_mainScreenKind = kind;
    } else {
        m_viceScreenKind = kind;
        ShowViceScreen(true);
    }
    // Shows the window as far as the container itself is shown.
    target->SetVisible(true);
    return true;
}

// The kind is cleared even when the container is missing, so the placement rules see the screen as
// free. The window is hidden before the container lets go of it, because its handle is read from
// the container.
void CMainWnd::EmptyMainScreen()
{
    m_mainScreenKind = kNoContent;
    auto* main = dynamic_cast<CWinContainerUI*>(Find(L"MainScreenCtner"));
    if (!main)
        return;
    main->SetVisible(false);
    if (IsWnd(main->GetWindow()))
        ::ShowWindow(main->GetWindow(), SW_HIDE);
    main->SetWindow(nullptr);
}

// "ViceScreenArea" and "TeacherInfo" are shown in turn: whenever the vice screen goes, the
// teacher's details come back. The cover belongs to the vice screen and is hidden with it for a
// presenter.
void CMainWnd::EmptyViceScreen()
{
    m_viceScreenKind = kNoContent;
    SetVisible(L"ViceScreenArea", false);
    SetVisible(L"TeacherInfo", true);
    if (IsPresenter()) {
        PlaceViceCover();
        if (IsWnd(m_viceCover))
            ::ShowWindow(m_viceCover, SW_HIDE);
    }
    if (auto* vice = dynamic_cast<CWinContainerUI*>(Find(L"ViceScreenCtner"))) {
        if (IsWnd(vice->GetWindow()))
            ::ShowWindow(vice->GetWindow(), SW_HIDE);
        vice->SetWindow(nullptr);
    }
}

void CMainWnd::ShowViceScreen(bool on)
{
    if (on) {
        DuiLib::CControlUI* right = Find(L"RightPart");
        // The vice screen lies in the right part, so a folded right part is opened first, by way
        // of its button. Turning the vice screen off does not fold it again.
        if (right && !right->IsVisible())
            OnClickByName(L"RightCtrlBtn");
    }
    SetVisible(L"ViceScreenArea", on);
    SetVisible(L"TeacherInfo", !on);
    if (IsPresenter()) {
        // Placed before it is shown, so that the cover does not flash up where the window stood
        // earlier.
        PlaceViceCover();
        if (IsWnd(m_viceCover))
            ::ShowWindow(m_viceCover, on ? SW_SHOW : SW_HIDE);
    }
}

// ---------------------------------------------------------------------------
// The presenter's choices

void CMainWnd::OnShareItem(bool live, const ShareItemRecord* record)
{
    // A choice is carried out in two steps: the content is placed on a screen, then
    // ReportLiveChange updates the held state and tells the room. A case that cannot place its
    // item returns early, so the room never hears of content that is not shown here.
    if (!record || record->GetKind() < ShareItemRecord::kCamera || record->GetKind() > ShareItemRecord::kScreen)
        return;
    CSessionContext* context = Context();
    const int width = context ? context->m_smallVideoWidth : 0;
    const int height = context ? context->m_smallVideoHeight : 0;
    // A copy: the live page may replace the record's current page.
    ShareItemRecord item(*record);
    int position = kScreenNone;
    if (!live) {
        // The kind is taken from the copy, and the position given to the report is not used for a
        // take-down: ReportLiveChange only clears the live bits and leaves the last position in
        // the byte.
        TakeDownContent(item.GetKind());
        ReportLiveChange(item, false, kScreenNone);
        return;
    }
    switch (item.GetKind()) {
    case ShareItemRecord::kCamera: {
        if (!IsWnd(m_videoLive))
            return;
        // The camera stays on the main screen if it is there, and goes there when the vice screen
        // holds something else. Otherwise it gets the vice screen. With a document on the vice
        // screen it lands on the main one; with both screens free it lands on the vice one.
        const bool onMain = m_mainScreenKind == ShareItemRecord::kCamera ||
                            (m_viceScreenKind != kNoContent && m_viceScreenKind != ShareItemRecord::kCamera);
        position = onMain ? kScreenMain : kScreenVice;
        if (!AttachToScreen(position, m_videoLive, ShareItemRecord::kCamera))
            return;
        UpdateWindow(m_hWnd);
        // These steps rely on AttachToScreen having recorded the camera's place: SetVideoSize acts
        // only for the main screen, and AdjustEncoderForPlacement picks the encoder size from the
        // recorded kinds.
        SetVideoSize(width, height);
        SetLiveSource(ShareItemRecord::kCamera, true);
        AdjustEncoderForPlacement(BitRate());
        break;
    }
    case ShareItemRecord::kDocument: {
        DocPagesRecord* doc = item.Document();
        if (!IsWnd(m_docLive) || !doc)
            return;
        // The page already live stays, when the document has it (pages count from 1).
        if (doc->m_docId == m_living.m_docId && m_living.m_docPage >= 1 &&
            m_living.m_docPage <= doc->m_pages.m_total && m_living.m_docPage != doc->m_pages.m_current)
            doc->m_pages.m_current = m_living.m_docPage;
        // The window gets a copy of its own through LPARAM. The pointer is released into the
        // message, so the receiver has to free it. Sending instead of posting lets the window
        // handle the pages before it is put on a screen.
        auto copy = std::make_unique<DocPagesRecord>();
        copy->Assign(*doc);
        SendMessageW(m_docLive, WM_CLASSROOM_COMMAND, UI_DOCINFO_CHANGED, reinterpret_cast<LPARAM>(copy.release()));
        // Document and whiteboard share one place, the board's. It is the vice screen if a board
        // is there already or the camera holds the main one. This must be worked out before
        // TakeDownContent: with a whiteboard on the vice screen, its removal would empty that
        // screen and send the document to the main one.
        const bool onVice = m_viceScreenKind == ShareItemRecord::kDocument ||
                            m_viceScreenKind == ShareItemRecord::kWhiteboard ||
                            m_mainScreenKind == ShareItemRecord::kCamera;
        position = onVice ? kScreenVice : kScreenMain;
        TakeDownContent(ShareItemRecord::kWhiteboard);
        if (!AttachToScreen(position, m_docLive, ShareItemRecord::kDocument))
            return;
        break;
    }
    case ShareItemRecord::kWhiteboard: {
        if (!IsWnd(m_whiteboardLive))
            return;
        // The same rule as for a document, and again settled before the document is taken down,
        // since that clears the kind being tested.
        const bool onVice = m_viceScreenKind == ShareItemRecord::kDocument ||
                            m_viceScreenKind == ShareItemRecord::kWhiteboard ||
                            m_mainScreenKind == ShareItemRecord::kCamera;
        position = onVice ? kScreenVice : kScreenMain;
        TakeDownContent(ShareItemRecord::kDocument);
        // Sent before the window is attached, so it already has the held board when it appears.
        SendMessageW(m_whiteboardLive, WM_CLASSROOM_COMMAND, UI_WBTAB_CHANGED, m_living.m_wbPage);
        if (!AttachToScreen(position, m_whiteboardLive, ShareItemRecord::kWhiteboard))
            return;
        break;
    }
    case ShareItemRecord::kScreen:
        if (!IsWnd(m_shareScreenWnd))
            return;
        ::ShowWindow(m_hWnd, SW_HIDE);
        // Windows owned by the main window are hidden along with it. TakeDownContent shows both
        // again when a presenter's share ends.
        ShowOwnedPopups(m_hWnd, FALSE);
        SendMessageW(m_shareScreenWnd, WM_CLASSROOM_COMMAND, UI_SCREENSHARE_START, 0);
        SetVideoSize(width, height);
        SetLiveSource(ShareItemRecord::kScreen, true);
        break;
    default: return;
    }
    ReportLiveChange(item, true, position);
}

// Writes the change into m_living first and then sends the stretch built from it, so the room gets
// exactly what is held here. Outside a class only the held state changes. For a live item
// `position` is the screen it was placed on; for a take-down it is ignored.
void CMainWnd::ReportLiveChange(const ShareItemRecord& record, bool live, int position)
{
    LivingState& h = m_living;
    const bool send = InClass();
    switch (record.GetKind()) {
    case ShareItemRecord::kCamera: {
        // The placement chose a free screen already: no push of the board here.
        h.m_cameraLive = WithLive(h.m_cameraLive, live);
        if (live) {
            h.m_cameraLive = LivingState::WithPosition(h.m_cameraLive, position);
            // A record without a camera index leaves the held one as it was. The held index is one
            // byte wide, so only the low eight bits are kept.
            if (const int32_t* index = record.CameraIndex())
                h.m_camera = static_cast<uint8_t>(*index & 0xFF);
        }
        if (send) {
            m_link->SendLiveCamera(h.CameraStretch());
            CLogFile::GetInstance().Write(L"Infor : Inform Live Changed---Camera(live=%d,Index=%d,pos=%d)",
                                          LiveFlag(h.m_cameraLive), h.m_camera, LivingState::PositionOf(h.m_cameraLive));
        }
        break;
    }
    case ShareItemRecord::kDocument: {
        h.m_docLive = WithLive(h.m_docLive, live);
        if (live) {
            // Only one board is live at a time. Masking with 0x3F takes the whiteboard off the air
            // but keeps its last position; the whiteboard case does the same to the document.
            h.m_wbLive &= 0x3F;
            h.m_docLive = LivingState::WithPosition(h.m_docLive, position);
            if (const DocPagesRecord* doc = record.Document()) {
                h.m_docPage = doc->m_pages.m_current;
                h.m_docId = doc->m_docId;
            }
        }
        h.SetDocument(h.DocumentStretch());
        if (send) {
            // Pages count from 1, so 0 means no page was set. That is only logged; the command
            // still goes out.
            if (h.m_docPage == 0)
                CLogFile::GetInstance().Write(L"Error : What ? Inform live changed, PPT page = %d", h.m_docPage);
            m_link->SendLiveDoc(h.DocumentStretch());
            CLogFile::GetInstance().Write(L"Infor : Inform Live Changed---PPT(live=%d,ID=%I64d,page=%d,pos=%d)",
                                          LiveFlag(h.m_docLive), static_cast<int64_t>(h.m_docId), h.m_docPage,
                                          LivingState::PositionOf(h.m_docLive));
        }
        break;
    }
    case ShareItemRecord::kWhiteboard: {
        h.m_wbLive = WithLive(h.m_wbLive, live);
        if (live) {
            h.m_docLive &= 0x3F;
            h.m_wbLive = LivingState::WithPosition(h.m_wbLive, position);
        }
        h.SetWhiteboard(h.WhiteboardStretch());
        if (send) {
            m_link->SendLiveWB(h.WhiteboardStretch());
            CLogFile::GetInstance().Write(L"Infor : Inform Live Changed---WB(live=%d,page=%d,pos=%d)",
                                          LiveFlag(h.m_wbLive), h.m_wbPage, LivingState::PositionOf(h.m_wbLive));
        }
        break;
    }
    case ShareItemRecord::kScreen:
        // A screen share has no position bits, just on or off.
        h.SetScreenShare(live);
        if (send)
            m_link->SendLiveScreenShare(live);
        break;
    default: break;
    }
}

// Takes content of one kind off the screens and, for a presenter, lets the control panel drop its
// item. It does not tell the room: callers that have to do so send the change themselves. A
// screen's kind may be passed as it stands, because the range check drops kNoContent.
void CMainWnd::TakeDownContent(int kind)
{
    if (kind < ShareItemRecord::kCamera || kind > ShareItemRecord::kScreen)
        return;
    // A kind that is on neither screen needs no work, and the panel is not told either. The shared
    // screen is exempt because it is never recorded as a screen's kind.
    if (kind != ShareItemRecord::kScreen && kind != m_mainScreenKind && kind != m_viceScreenKind)
        return;
    CSessionContext* context = Context();
    const uint8_t role = context ? context->GetRole() : 0;
    if (kind == ShareItemRecord::kScreen) {
        // Cleared before anything is placed again: OnLiveCamera below ends in SetVideoSize, which
        // keeps the picture's shape only when no share is on.
        m_living.SetScreenShare(false);
        if (IsTeacherRole(role)) {
            if (IsWnd(m_shareScreenWnd))
                ::ShowWindow(m_shareScreenWnd, SW_HIDE);
            ::ShowWindow(m_hWnd, SW_SHOW);
            ShowOwnedPopups(m_hWnd, TRUE);
        } else {
            // Those who are not presenters saw the share in the video window on the main screen.
            // That is emptied, and the board still held as live is put back through its own event
            // handler, the document before the whiteboard.
            EmptyMainScreen();
            if (m_living.IsDocumentLive()) {
                const LiveDocRecord doc = m_living.DocumentStretch();
                OnLiveDocument(&doc);
            } else if (m_living.IsWhiteboardLive()) {
                const LiveWBRecord wb = m_living.WhiteboardStretch();
                OnLiveWhiteboard(&wb);
            }
        }
        // The camera may have given way to the share, so it is placed again from the held state,
        // for presenters and everyone else.
        if (m_living.IsCameraLive()) {
            const LiveCameraRecord camera = m_living.CameraStretch();
            OnLiveCamera(&camera);
        }
    } else {
        // The session's camera is switched off only for roles that are not attendees, the same
        // roles for which SetLiveSource switches it on.
        if (kind == ShareItemRecord::kCamera && m_avSession && !IsAttendeeRole(role))
            m_avSession->SetCamera(false, nullptr);
        if (kind == m_mainScreenKind)
            EmptyMainScreen();
        else
            EmptyViceScreen();
    }
    // The panel lets go of its item of this kind (its check box or its thumbnail's mark).
    if (CControlPanelWnd* panel = GetControlPanel(); panel && IsTeacherRole(role))
        panel->TakeDownItem(kind);
}

// ---------------------------------------------------------------------------
// Swapping and sizes

void CMainWnd::SwapScreens(bool tellRoom)
{
    if (m_living.IsScreenShareOn())
        return;
    auto* main = dynamic_cast<CWinContainerUI*>(Find(L"MainScreenCtner"));
    auto* vice = dynamic_cast<CWinContainerUI*>(Find(L"ViceScreenCtner"));
    if (!main || !vice)
        return;
    // The held positions, the windows and the kinds must all change places together, or the next
    // live command would name the wrong screen. Nothing is touched before both containers are
    // known to exist.
    m_living.SwapPositions();
    HWND wasMain = main->GetWindow();
    HWND wasVice = vice->GetWindow();
    // The vice container is emptied first, so that no window sits in two containers while the main
    // one takes over its window.
    vice->SetWindow(nullptr);
    main->SetWindow(wasVice);
    vice->SetWindow(wasMain);
    main->SetVisible(true);
    std::swap(m_mainScreenKind, m_viceScreenKind);
    // What was on the main screen is now on the vice one. If the main screen was empty, the vice
    // area closes and the teacher's details return, as in EmptyViceScreen.
    if (m_viceScreenKind != kNoContent && IsWnd(vice->GetWindow())) {
        ShowViceScreen(true);
        vice->SetVisible(true);
    } else {
        SetVisible(L"ViceScreenArea", false);
        SetVisible(L"TeacherInfo", true);
        if (IsPresenter()) {
            PlaceViceCover();
            if (IsWnd(m_viceCover))
                ::ShowWindow(m_viceCover, SW_HIDE);
        }
    }
    // A camera that changed screens needs its picture and encoder set again: moving from vice to
    // main takes the encoder from 320x240 to 640x480, with the full bit rate instead of a quarter.
    if ((m_mainScreenKind == ShareItemRecord::kCamera || m_viceScreenKind == ShareItemRecord::kCamera) && m_avSession) {
        CSessionContext* context = Context();
        if (context)
            SetVideoSize(context->m_smallVideoWidth, context->m_smallVideoHeight);
        m_avSession->SetScreenWindow(m_videoLive);
        AdjustEncoderForPlacement(BitRate());
    }
    // Two presenters (teacher and host) would otherwise swap each other back and forth.
    CSessionContext* context = Context();
    if (tellRoom && context && IsPresenter() && InClass())
        m_link->SendCommand(kCmdSwapScreen, nullptr, 0, context->m_room.m_roomId);
}

// Gives the main container the size of the camera picture. A width or height of 0 means there is
// no size to apply, and a camera on the vice screen is left alone, so callers may call this after
// any placement.
void CMainWnd::SetVideoSize(int width, int height)
{
    if (width == 0 || height == 0 || m_mainScreenKind != ShareItemRecord::kCamera || !IsWnd(m_videoLive) ||
        !IsWindowVisible(m_videoLive))
        return;
    auto* main = dynamic_cast<CWinContainerUI*>(Find(L"MainScreenCtner"));
    if (!main) {
        CLogFile::GetInstance().Write(L"Error : Change Video Wnd Size, but get main Screen container failed.");
        return;
    }
    // The recorded kind alone is not enough: the container must really hold the video window, or
    // other content would be laid out with the camera's size.
    if (main->GetWindow() != m_videoLive) {
        CLogFile::GetInstance().Write(L"Error : Change Video Wnd Size, but main live arem embed wnd is not video wnd. return.");
        return;
    }
    main->SetContentSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    // A shared screen is shown at its own size; a camera picture keeps its shape.
    main->SetKeepAspect(!m_living.IsScreenShareOn());
}

// ---------------------------------------------------------------------------
// The floating windows

void CMainWnd::PlaceViceCover()
{
    if (!IsWnd(m_viceCover))
        return;
    // The cover is placed in screen coordinates, measured from the window's outer frame. With the
    // frame's right edge at 1200 and its top at 100, the cover starts at 1200 - 257 = 943 and 100
    // + 57 = 157.
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    MoveWindow(m_viceCover, rc.right - kViceCoverFromRight, rc.top + kViceCoverFromTop, kViceCoverWidth,
               kViceCoverHeight, TRUE);
}

// A hidden panel is not moved, so whoever shows it has to place it afterwards, as
// ToggleControlPanel does.
void CMainWnd::PlaceControlPanel()
{
    DuiLib::CControlUI* area = Find(L"LiveArea");
    if (!area || !IsWnd(m_controlPanel) || !IsWindowVisible(m_controlPanel))
        return;
    const RECT& a = area->GetPos();
    // The panel keeps one pixel clear on either side: an area from 0 to 800 gives a left edge of 1
    // and a width of 798. The area's position is in client coordinates and is turned into screen
    // ones before the move.
    POINT corner{a.left + 1, a.bottom - kPanelRise};
    ClientToScreen(m_hWnd, &corner);
    MoveWindow(m_controlPanel, corner.x, corner.y, a.right - a.left - 2, kPanelHeight, TRUE);
}

void CMainWnd::PlaceToggleButton()
{
    DuiLib::CControlUI* area = Find(L"LiveArea");
    if (!area || !IsWnd(m_cpBtnWnd))
        return;
    const RECT& a = area->GetPos();
    RECT rc{};
    GetWindowRect(m_cpBtnWnd, &rc);
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    const bool onPanel = IsWnd(m_controlPanel) && IsWindowVisible(m_controlPanel);
    // Centred across the area, with its lower edge on the panel's top while the panel is open and
    // otherwise one pixel above the area's bottom. In an area 800 wide, a button 60 wide starts
    // 370 from the left.
    POINT corner{a.left + (a.right - a.left - w) / 2, (onPanel ? a.bottom - kPanelRise : a.bottom - 1) - h};
    ClientToScreen(m_hWnd, &corner);
    MoveWindow(m_cpBtnWnd, corner.x, corner.y, w, h, TRUE);
}

void CMainWnd::PlacePenTool()
{
    DuiLib::CControlUI* area = Find(L"LiveArea");
    if (!area || !IsWnd(m_penToolWnd))
        return;
    // Docked in the board's lower left corner, above the control panel while
    // it is open, so the middle of a page stays clear; its lists open upwards.
    const RECT& a = area->GetPos();
    RECT pen{};
    GetWindowRect(m_penToolWnd, &pen);
    const int w = pen.right - pen.left;
    const int h = pen.bottom - pen.top;
    const bool onPanel = IsWnd(m_controlPanel) && IsWindowVisible(m_controlPanel);
    const int bottom = onPanel ? a.bottom - kPanelRise : a.bottom;
    // The tool's top never rises above the area's. With the area's top at 60, a bottom of 300 and
    // a tool 280 high, the wanted 20 becomes 60 and the tool reaches past the bottom instead.
    MoveWindow(m_penToolWnd, a.left, std::max<int>(a.top, bottom - h), w, h, TRUE);
}

// The order matters: the panel is placed only once it is visible, and the button and the pen tool
// come last because both look at the panel's visibility to find their height.
void CMainWnd::ToggleControlPanel()
{
    CControlPanelWnd* panel = GetControlPanel();
    if (!panel)
        return;
    // Through the panel, so that its thumbnails' covers go and come with it.
    if (IsWindowVisible(m_controlPanel)) {
        panel->ShowControlPanel(false);
    } else {
        panel->ShowControlPanel(true);
        PlaceControlPanel();
    }
    PlaceToggleButton();
    PlacePenTool();
}

// Windows placed in screen coordinates do not follow the main window by themselves, so each move
// places them again. The vice cover is skipped while hidden, since showing it places it anyway.
void CMainWnd::OnMove()
{
    PlaceControlPanel();
    PlaceToggleButton();
    if (IsWnd(m_viceCover) && IsWindowVisible(m_viceCover))
        PlaceViceCover();
    PlacePenTool();
}

void CMainWnd::OnLiveAreaPosChanged(DuiLib::CControlUI* control)
{
    if (!control || control->GetName() != L"LiveArea")
        return;
    const RECT& rc = control->GetPos();
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    // Half of the spare room on each side, or 0 when there is none. An area of 1000 by 800 gives
    // 135 and 100, so the picture is drawn from 135,100 to 865,700.
    const int dx = width > kBackgroundWidth ? (width - kBackgroundWidth) / 2 : 0;
    const int dy = height > kBackgroundHeight ? (height - kBackgroundHeight) / 2 : 0;
    // A large area shows the picture at its own size in the middle; a small one stretches it.
    if (dx != 0 || dy != 0)
        control->SetBkImage(FormatWide(L"file='bk.png' dest='%d,%d,%d,%d'", dx, dy, dx + kBackgroundWidth,
                                       dy + kBackgroundHeight));
    else
        control->SetBkImage(L"file='bk.png'");
    PlaceControlPanel();
    PlaceToggleButton();
    if (IsWnd(m_penToolWnd) && IsWindowVisible(m_penToolWnd))
        PlacePenTool();
    // With a live camera on either screen, a new layout means a new size for the video window, so
    // the picture size and the session's screen window are set again. During a screen share this
    // is skipped.
    if ((m_mainScreenKind == ShareItemRecord::kCamera || m_viceScreenKind == ShareItemRecord::kCamera) && m_avSession &&
        !m_living.IsScreenShareOn() && m_living.IsCameraLive()) {
        if (CSessionContext* context = Context())
            SetVideoSize(context->m_smallVideoWidth, context->m_smallVideoHeight);
        m_avSession->SetScreenWindow(m_videoLive);
    }
}

// Shows the pen tool only for a document or whiteboard on the main screen, with no screen share
// on, and only to presenters and speakers. It depends on the kinds, the held state and the role,
// so it has to run again after any of them changes.
void CMainWnd::UpdatePenToolVisibility()
{
    if (m_mainScreenKind < kNoContent || m_mainScreenKind > ShareItemRecord::kScreen || !IsWnd(m_penToolWnd))
        return;
    CSessionContext* context = Context();
    const uint8_t role = context ? context->GetRole() : 0;
    bool show = (m_mainScreenKind == ShareItemRecord::kDocument || m_mainScreenKind == ShareItemRecord::kWhiteboard) &&
                !m_living.IsScreenShareOn() && (IsTeacherRole(role) || IsSpeakingRole(role));
    if (show && IsSpeakingRole(role) && m_mainScreenKind == ShareItemRecord::kDocument) {
        // A speaker annotates only a document of its own.
        DocInfoRecord doc;
        // A document missing from the list, or no session context, counts as someone else's, and
        // the tool stays hidden.
        show = FindDocument(m_living.m_docId, doc) && context && doc.m_uploaderId == context->m_self.m_userId;
    }
    if (!show) {
        ::ShowWindow(m_penToolWnd, SW_HIDE);
        return;
    }
    // Tells the tool what it will draw on: 1 for a document, 0 for the whiteboard. The message is
    // sent, so the tool has dealt with it before it is placed and shown.
    SendMessageW(m_penToolWnd, WM_CLASSROOM_COMMAND, UI_PENTOOL_LOCKCHECK,
                 m_mainScreenKind != ShareItemRecord::kWhiteboard ? 1 : 0);
    PlacePenTool();
    ::ShowWindow(m_penToolWnd, SW_SHOW);
}

// Brings the pen tool and the boards' drawing rights into line with the user's role. Nothing is
// posted unless a document or whiteboard is on the main screen and no share is on, so this must
// run again once such content is placed.
void CMainWnd::UpdatePaintPermissions()
{
    UpdatePenToolVisibility();
    if ((m_mainScreenKind != ShareItemRecord::kDocument && m_mainScreenKind != ShareItemRecord::kWhiteboard) ||
        m_living.IsScreenShareOn())
        return;
    CSessionContext* context = Context();
    const uint8_t role = context ? context->GetRole() : 0;
    if (IsTeacherRole(role))
        return; // presenters may always draw and turn pages
    if (IsSpeakingRole(role)) {
        PostValue(m_whiteboardLive, UI_PAINT_LOCK, 1);
        if (m_living.IsDocumentLive()) {
            DocInfoRecord doc;
            // A speaker may operate only a document that the same user uploaded; one that cannot
            // be found counts as not its own.
            const bool own = FindDocument(m_living.m_docId, doc) && context && doc.m_uploaderId == context->m_self.m_userId;
            PostValue(m_docLive, UI_DOC_OPERABLE, own ? 1 : 0);
        }
        return;
    }
    // The remaining roles get 0 throughout, which also takes back what the speaking branch gave a
    // user who has since lost that role.
    PostValue(m_whiteboardLive, UI_PAINT_LOCK, 0);
    PostValue(m_docLive, UI_PAINT_LOCK, 0);
    PostValue(m_docLive, UI_DOC_OPERABLE, 0);
}

// The lock goes to the document window only while a document is on one of the screens and the pen
// tool exists.
void CMainWnd::RelayPaintLock(bool lock)
{
    if (IsWnd(m_penToolWnd) &&
        (m_mainScreenKind == ShareItemRecord::kDocument || m_viceScreenKind == ShareItemRecord::kDocument))
        PostValue(m_docLive, UI_PAINT_LOCK, lock ? 1 : 0);
}

// ---------------------------------------------------------------------------
// The live source of the audio/video session

void CMainWnd::SetLiveSource(int kind, bool on)
{
    // Attendees do not feed the session, so for them this does nothing. The event handlers can
    // therefore call it without checking the role.
    CSessionContext* context = Context();
    if ((kind != ShareItemRecord::kCamera && kind != ShareItemRecord::kScreen) || !m_avSession || !context ||
        IsAttendeeRole(context->GetRole()))
        return;
    if (kind == ShareItemRecord::kCamera)
        m_avSession->SetCamera(on, nullptr);
    else
        m_avSession->SetWindowSource(m_shareScreenWnd);
    if (!on)
        return;
    // The volumes and the window for the picture are handed over again each time a source goes on.
    m_avSession->SetMicVolume(m_microphoneVolume);
    m_avSession->SetSpeakerVolume(m_speakerVolume);
    m_avSession->SetScreenWindow(m_videoLive);
    // Setting a timer whose id is already running on this window restarts it, so repeated calls do
    // not pile up timers.
    SetTimer(m_hWnd, kTimerScreenWindow, kScreenWindowMs, nullptr);
}

// The vice size has a quarter of the main size's pixels (76,800 against 307,200), so it gets a
// quarter of the bit rate: 400 becomes 100. With the camera on neither screen the encoder keeps
// its settings.
void CMainWnd::AdjustEncoderForPlacement(int bitRate)
{
    if (!IsWnd(m_videoLive) || !m_avSession)
        return;
    if (m_mainScreenKind == ShareItemRecord::kCamera)
        m_avSession->AdjustVideoEncoder(kMainEncodeWidth, kMainEncodeHeight, bitRate);
    else if (m_viceScreenKind == ShareItemRecord::kCamera)
        m_avSession->AdjustVideoEncoder(kViceEncodeWidth, kViceEncodeHeight, bitRate / 4);
}

// ---------------------------------------------------------------------------
// Sub-codes of the hosted windows and the vice cover

void CMainWnd::OnCloseVideo()
{
    // The live bits are cleared before the stretch is sent, so the room hears that the camera is
    // off. The position bits stay. The pen tool comes last, as it depends on what the main screen
    // shows after the take-down.
    m_living.m_cameraLive &= 0x3F;
    if (InClass()) {
        m_link->SendLiveCamera(m_living.CameraStretch());
        CLogFile::GetInstance().Write(L"Infor : UI_CLOSE_VIDEO---Camera(live=%d,Index=%d,pos=%d)",
                                      LiveFlag(m_living.m_cameraLive), m_living.m_camera,
                                      LivingState::PositionOf(m_living.m_cameraLive));
    }
    TakeDownContent(ShareItemRecord::kCamera);
    UpdatePenToolVisibility();
}

void CMainWnd::OnWhiteboardTabChanged(LPARAM board)
{
    // The board number must fit the 16-bit field, and boards count from 1. One that is already
    // held is dropped, so a window that merely repeats the current board causes no second command
    // to the room.
    if (board <= 0 || board > 0xFFFF || board == m_living.m_wbPage)
        return;
    m_living.m_wbPage = static_cast<uint16_t>(board);
    if (!InClass())
        return;
    m_link->SendLiveWB(m_living.WhiteboardStretch());
    CLogFile::GetInstance().Write(L"Infor : UI_WBTAB_CHANGED---WB(live=%d,page=%d,pos=%d)", LiveFlag(m_living.m_wbLive),
                                  m_living.m_wbPage, LivingState::PositionOf(m_living.m_wbLive));
}

// Owns the record and frees it on every way out. Pages of a document other than the held one are
// ignored, so a late message about an earlier document cannot change the live page.
void CMainWnd::OnDocInfoChanged(std::unique_ptr<DocPagesRecord> pages)
{
    if (!pages || pages->m_docId != m_living.m_docId)
        return;
    m_living.m_docPage = pages->m_pages.m_current;
    if (!InClass())
        return;
    if (m_living.m_docPage == 0)
        CLogFile::GetInstance().Write(L"Error : What ? Main Wnd UI_DOCINFO_CHANGED msg.  PPT page = %d",
                                      m_living.m_docPage);
    m_link->SendLiveDoc(m_living.DocumentStretch());
    CLogFile::GetInstance().Write(L"Infor : UI_DOCINFO_CHANGED---PPT(live=%d,ID=%I64d,page=%d,pos=%d)",
                                  LiveFlag(m_living.m_docLive), static_cast<int64_t>(m_living.m_docId),
                                  m_living.m_docPage, LivingState::PositionOf(m_living.m_docLive));
}

// ---------------------------------------------------------------------------
// The live state of a join

LivingState CMainWnd::TakeJoinLivingState(const uint8_t* bytes)
{
    // Copied before Assign overwrites it and handed back, because RestoreLiveContent needs the old
    // state to see that a share ended in between.
    const LivingState previous = m_living;
    m_living.Assign(bytes);
    // Boards count from 1, so a state that names none starts on the first.
    if (m_living.m_wbPage == 0)
        m_living.m_wbPage = 1;
    const LivingState& r = m_living;
    CSessionContext* context = Context();
    CLogFile::GetInstance().Write(
        L"Infor : User=%s; Login Living State --- wb(live--%d,page--%d,pos--%d); "
        L"doc(live--%d,page--%d,pos--%d,fileid=%I64u); camera(live--%d,index=%d,pos--%d)",
        context ? context->m_self.m_userName.c_str() : L"", r.m_wbLive >> 6, r.m_wbPage, r.m_wbLive & 0x3F,
        r.m_docLive >> 6, r.m_docPage, r.m_docLive & 0x3F, static_cast<uint64_t>(r.m_docId), r.m_cameraLive >> 6,
        r.m_camera, r.m_cameraLive & 0x3F);
    return previous;
}

void CMainWnd::RestoreLiveContent(const LivingState& previous)
{
    CSessionContext* context = Context();
    const uint8_t role = context ? context->GetRole() : 0;
    // Presenters get their content back whether or not the class has begun; attendees only once it
    // has. For other roles only the pen tool is updated.
    if (IsTeacherRole(role) || (IsAttendeeRole(role) && InClass())) {
        // The share ended between the two states. Its take-down brings a presenter's main window
        // back, or clears the shared picture for an attendee, before the held content is placed.
        if (previous.IsScreenShareOn() && !m_living.IsScreenShareOn())
            TakeDownContent(ShareItemRecord::kScreen);
        if (m_living.IsScreenShareOn()) {
            OnLiveScreenShare(true);
        } else {
            PlaceHeldContent();
        }
    }
    UpdatePenToolVisibility();
}

// ---------------------------------------------------------------------------
// Live events from the room

void CMainWnd::OnLiveDocument(const LiveDocRecord* record)
{
    if (!record)
        return;
    const LiveDocRecord r = *record;
    // The state is held before any check that may return, so a later placement still works from
    // the newest one even if the window does not exist now.
    m_living.SetDocument(r);
    CLogFile::GetInstance().Write(L"Infor : On Live Doc---ID=%I64u,live=%d,page=%d,pos=%d",
                                  static_cast<uint64_t>(r.m_docId), LiveFlag(r.m_livePosition), r.m_page,
                                  LivingState::PositionOf(r.m_livePosition));
    if (!IsWnd(m_docLive))
        return;
    if (!m_living.IsDocumentLive()) {
        TakeDownContent(ShareItemRecord::kDocument);
        return;
    }
    DocPagesRecord pages;
    const int found = GetDocumentPages(r.m_docId, pages);
    // The page is capped at the number of pages known here: page 9 of a document with 6 becomes 6.
    pages.m_pages.m_current = std::min<uint16_t>(r.m_page, pages.m_pages.m_total);
    if (found == CRoomDocuments::kPagesUnknown || found == CRoomDocuments::kNotListed) {
        // A view that holds this document shows it downloading, at 0 percent.
        auto progress = std::make_unique<PageNotifyRecord>();
        progress->m_docId = r.m_docId;
        // Ownership passes only if the post succeeds; otherwise the unique_ptr frees the record.
        // The page copy at the end is handed over the same way.
        if (PostMessageW(m_docLive, WM_CLASSROOM_COMMAND, UI_DOC_PROGRESS, reinterpret_cast<LPARAM>(progress.get())))
            progress.release();
    } else if (found == CRoomDocuments::kPagesIncomplete) {
        CLogFile::GetInstance().Write(L"Error : on live doc, but the ppt information is wrong!");
    }
    TakeDownContent(ShareItemRecord::kWhiteboard);
    const int position = LivingState::PositionOf(r.m_livePosition);
    // The position comes from the room, and AttachToScreen would treat an unknown value as the
    // vice screen, so anything but the two screens is refused here.
    if (position != kScreenMain && position != kScreenVice) {
        CLogFile::GetInstance().Write(L"Error : On Live Doc, pos = %d, return", position);
        return;
    }
    if (!AttachToScreen(position, m_docLive, ShareItemRecord::kDocument))
        return;
    // The window is on the screen by now even if its pages are not ready, but the page list is
    // sent only when it was copied whole.
    if (found != CRoomDocuments::kPagesCopied) {
        CLogFile::GetInstance().Write(L"Infor : On Live Doc, Get Doc Infor, code = %d", found);
        return;
    }
    auto copy = std::make_unique<DocPagesRecord>();
    copy->Assign(pages);
    if (PostMessageW(m_docLive, WM_CLASSROOM_COMMAND, UI_DOCINFO_CHANGED, reinterpret_cast<LPARAM>(copy.get())))
        copy.release();
}

void CMainWnd::OnLiveWhiteboard(const LiveWBRecord* record)
{
    if (!record)
        return;
    const LiveWBRecord r = *record;
    m_living.SetWhiteboard(r);
    CLogFile::GetInstance().Write(L"Infor : On Live WB---live=%d,page=%d,pos=%d", LiveFlag(r.m_livePosition), r.m_board,
                                  LivingState::PositionOf(r.m_livePosition));
    if (!IsWnd(m_whiteboardLive))
        return;
    if (!m_living.IsWhiteboardLive()) {
        TakeDownContent(ShareItemRecord::kWhiteboard);
        return;
    }
    const int position = LivingState::PositionOf(r.m_livePosition);
    // The presenter's whiteboard follows the panel's check box: checking it
    // puts the board on air through OnShareItem.
    if (CControlPanelWnd* panel = GetControlPanel(); panel && IsPresenter()) {
        // A false result ends the handler here, leaving the placement to OnShareItem. Otherwise
        // the board is placed below.
        if (!panel->CheckWhiteboard())
            return;
        // The board is already on the screen the room named, so only its page has to change and
        // nothing is moved.
        if ((position == kScreenMain && m_mainScreenKind == ShareItemRecord::kWhiteboard) ||
            (position == kScreenVice && m_viceScreenKind == ShareItemRecord::kWhiteboard)) {
            PostValue(m_whiteboardLive, UI_WBTAB_CHANGED, r.m_board);
            return;
        }
    }
    TakeDownContent(ShareItemRecord::kDocument);
    if (position != kScreenMain && position != kScreenVice) {
        CLogFile::GetInstance().Write(L"Error : On Live WB, pos = %d, return", position);
        return;
    }
    if (!AttachToScreen(position, m_whiteboardLive, ShareItemRecord::kWhiteboard))
        return;
    PostValue(m_whiteboardLive, UI_WBTAB_CHANGED, r.m_board);
}

// Holds and places the camera as the room says. It takes the same steps as the presenter's own
// choice, except that the position comes from the record and nothing is sent back, so an event
// does not echo to the room.
void CMainWnd::OnLiveCamera(const LiveCameraRecord* record)
{
    if (!record)
        return;
    const LiveCameraRecord r = *record;
    m_living.SetCamera(r);
    CLogFile::GetInstance().Write(L"Infor : On Live Camera---live=%d,index=%d,pos=%d", LiveFlag(r.m_livePosition),
                                  r.m_camera, LivingState::PositionOf(r.m_livePosition));
    if (!IsWnd(m_videoLive))
        return;
    if (!m_living.IsCameraLive()) {
        TakeDownContent(ShareItemRecord::kCamera);
        return;
    }
    const int position = LivingState::PositionOf(r.m_livePosition);
    if ((position != kScreenMain && position != kScreenVice) ||
        !AttachToScreen(position, m_videoLive, ShareItemRecord::kCamera))
        return;
    UpdateWindow(m_hWnd);
    if (CSessionContext* context = Context())
        SetVideoSize(context->m_smallVideoWidth, context->m_smallVideoHeight);
    // For an attendee this call changes nothing; the picture has been placed either way.
    SetLiveSource(ShareItemRecord::kCamera, true);
    AdjustEncoderForPlacement(BitRate());
}

void CMainWnd::OnLiveScreenShare(bool on)
{
    m_living.SetScreenShare(on);
    CLogFile::GetInstance().Write(L"Infor : On Live Screen Share---live=%d", on ? 1 : 0);
    if (!on) {
        TakeDownContent(ShareItemRecord::kScreen);
        return;
    }
    if (IsPresenter()) {
        // The presenter's share follows the panel's check box: a change of the
        // box goes live through OnShareItem, a box already set switches here.
        CControlPanelWnd* panel = GetControlPanel();
        if (IsWnd(m_shareScreenWnd) && panel && panel->SetScreenShareCheck(true) && m_avSession)
            SetLiveSource(ShareItemRecord::kScreen, true);
        return;
    }
    if (!IsWnd(m_videoLive))
        return;
    // Students see the shared screen as the presenter's video on the main screen.
    if (m_viceScreenKind == ShareItemRecord::kCamera)
        EmptyViceScreen();
    // The share is recorded as camera content, because it uses the video window. If that window is
    // already on the main screen it stays; otherwise the content there is taken down first. An
    // empty main screen passes kNoContent, which TakeDownContent ignores.
    if (m_mainScreenKind != ShareItemRecord::kCamera) {
        TakeDownContent(m_mainScreenKind);
        AttachToScreen(kScreenMain, m_videoLive, ShareItemRecord::kCamera);
    }
}

void CMainWnd::OnLivingState(const LivingStateRecord* record)
{
    if (!record)
        return;
    // Read before Assign replaces the state, as afterwards there is no telling that a share was
    // on.
    const bool hadShare = m_living.IsScreenShareOn();
    m_living.Assign(record->m_bytes);
    const LivingState& r = m_living;
    CSessionContext* context = Context();
    CLogFile::GetInstance().Write(
        L"Infor : User=%s; On Living State Changed--- wb(live--%d,page--%d,pos--%d); "
        L"doc(live--%d,page--%d,pos--%d,fileid=%I64u); camera(live--%d,index=%d,pos--%d)",
        context ? context->m_self.m_userName.c_str() : L"", LiveFlag(r.m_wbLive), r.m_wbPage,
        LivingState::PositionOf(r.m_wbLive), LiveFlag(r.m_docLive), r.m_docPage, LivingState::PositionOf(r.m_docLive),
        static_cast<uint64_t>(r.m_docId), LiveFlag(r.m_cameraLive), r.m_camera, LivingState::PositionOf(r.m_cameraLive));
    // Both screens are cleared and then filled from the new state, so nothing stays that the room
    // no longer shows. While a share is on, the boards are not placed; they come back when the
    // share is taken down.
    TakeDownContent(m_mainScreenKind);
    TakeDownContent(m_viceScreenKind);
    if (m_living.IsScreenShareOn()) {
        OnLiveScreenShare(true);
        return;
    }
    // Ends the share that the new state no longer has. For a presenter this shows the hidden main
    // window again.
    if (hadShare)
        TakeDownContent(ShareItemRecord::kScreen);
    PlaceHeldContent();
}

// The board (document first) and the camera placed as the held state says.
// Each handler applies its stretch again, which changes nothing but the placement.
void CMainWnd::PlaceHeldContent()
{
    // Only one board is placed; if both bytes are marked live, the document wins.
    if (LivingState::IsLiveByte(m_living.m_docLive)) {
        const LiveDocRecord doc = m_living.DocumentStretch();
        OnLiveDocument(&doc);
    } else if (LivingState::IsLiveByte(m_living.m_wbLive)) {
        const LiveWBRecord wb = m_living.WhiteboardStretch();
        OnLiveWhiteboard(&wb);
    }
    // The camera is independent of the board and comes last. Should both name the same screen,
    // AttachToScreen hides the board there and the camera takes its place.
    if (LivingState::IsLiveByte(m_living.m_cameraLive)) {
        const LiveCameraRecord camera = m_living.CameraStretch();
        OnLiveCamera(&camera);
    }
}
