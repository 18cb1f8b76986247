// CMainWnd's annotation handlers: the own pens, strokes and page clears sent
// to the room, and the room's annotations kept in the annotation store, with
// the whiteboard and document windows told to redraw.
#include "client/windows/MainWnd.h"

#include "client/classroom/PaintEntries.h"
#include "client/classroom/PaintObjStore.h"
#include "client/controls/KRMessageBox.h"
#include "client/core/DrawRecords.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/filetrans/FileTransferSession.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/WindowApi.h"

namespace {

constexpr uint16_t kCmdPaint = 818;
constexpr uint8_t kKindPen = 1;
constexpr uint8_t kKindWhiteboard = 2;
constexpr uint8_t kKindDocument = 3;
// Page clears as sent: operation 3 with the whiteboard's or a document's kind.
constexpr uint8_t kClearWhiteboard = 0x32;
constexpr uint8_t kClearDocument = 0x33;
constexpr int kIdOk = 1;

// Tells a content window which page's annotations changed; the window deletes the record.
void PostPageChanged(HWND window, uint64_t docId, uint16_t page)
{
    if (!window || !IsWindow(window))
        return;
    auto notice = std::make_unique<PageNotifyRecord>();
    notice->m_docId = docId;
    notice->m_value = page;
    if (PostMessageW(window, WM_CLASSROOM_COMMAND, UI_PAINT_CHANGED, reinterpret_cast<LPARAM>(notice.get())))
        notice.release();
}

} // namespace

void CMainWnd::SendPen(const PenRecord& pen)
{
    CSessionContext* context = Context();
    if (!context)
        return;
    const std::array<uint8_t, 31> entry = BuildPenEntry(pen, context->m_self.m_userId);
    m_link->SendCommand(kCmdPaint, entry.data(), entry.size(), context->m_room.m_roomId);
}

void CMainWnd::SendPaintChange(const PaintChangeRecord& change)
{
    CSessionContext* context = Context();
    if (!context)
        return;
    // The window has drawn the stroke itself; the store keeps only the room's.
    const std::array<uint8_t, 24> head = BuildShapePrefix(change, context->m_self.m_userId);
    m_link->SendPaintObject(head.data(), StrokeToPixels(change.m_stroke, change.m_width, change.m_height));
}

void CMainWnd::ClearCurrentPage()
{
    CSessionContext* context = Context();
    if (!context)
        return;
    const uint8_t role = context->GetRole();
    const bool presenter = IsTeacherRole(role);
    if (!presenter && !IsSpeakingRole(role))
        return;
    // A presenter clears everybody's strokes, a speaker only its own.
    const uint32_t userId = presenter ? 0 : context->m_self.m_userId;
    const int answer = ShowMessageBox(m_hWnd, Text(presenter ? 54 : 85, L"Are you sure to clear current page?"),
                                      Text(39, L"Prompt"), 1);
    // Only OK clears: Cancel and a box closed any other way leave the page as it is.
    if (answer != kIdOk)
        return;
    CPaintObjStore& store = CPaintObjStore::GetInstance();
    if (m_living.IsDocumentLive()) {
        store.RemovePage(kKindDocument, m_living.m_docId, m_living.m_docPage, userId);
        PostPageChanged(m_docLive, m_living.m_docId, m_living.m_docPage);
        const std::array<uint8_t, 19> command =
            BuildPageCommand(kClearDocument, userId, m_living.m_docPage, m_living.m_docId);
        m_link->SendPaintCommand(command.data());
    } else if (m_living.IsWhiteboardLive()) {
        store.RemovePage(kKindWhiteboard, 0, m_living.m_wbPage, userId);
        PostPageChanged(m_whiteboardLive, 0, m_living.m_wbPage);
        const std::array<uint8_t, 19> command = BuildPageCommand(kClearWhiteboard, userId, m_living.m_wbPage, 0);
        m_link->SendPaintCommand(command.data());
    }
}

void CMainWnd::OnPaintPen(const PaintEntryRecord* entry)
{
    if (!entry || (entry->m_opKind & 0x0F) != kKindPen)
        return;
    CPaintObjStore::GetInstance().Add(entry);
    // Out of class only the presenter's boards show other users' pens.
    if (!IsPresenter() && !InClass())
        return;
    for (HWND window : {m_whiteboardLive, m_docLive}) {
        if (window && IsWindow(window))
            SendMessageW(window, WM_CLASSROOM_COMMAND, UI_PAINT_REFRESH, 0);
    }
}

void CMainWnd::OnPaintChange(const PaintEntryRecord* entry)
{
    if (!entry || !entry->m_shape)
        return;
    const uint8_t kind = entry->m_opKind & 0x0F;
    if (kind != kKindWhiteboard && kind != kKindDocument)
        return;
    const PaintShapeRecord& shape = *entry->m_shape;
    CPaintObjStore& store = CPaintObjStore::GetInstance();
    CSessionContext* context = Context();
    switch (entry->m_opKind >> 4) {
    case 1: store.Add(entry); break;
    case 2: store.Remove(kind, shape.m_sequence, shape.m_docId, shape.m_page); break;
    case 3:
        // An own clear was applied when it was made.
        if (!context || entry->m_userId != context->m_self.m_userId)
            store.RemovePage(kind, shape.m_docId, shape.m_page, entry->m_userId);
        break;
    case 4: store.RemoveDocument(kind, shape.m_docId); break;
    default: break;
    }
    if (InClass())
        PostPageChanged(kind == kKindWhiteboard ? m_whiteboardLive : m_docLive, shape.m_docId, shape.m_page);
}

void CMainWnd::OnPaintList(std::unique_ptr<PaintEntryList> entries)
{
    if (!entries)
        return;
    CPaintObjStore& store = CPaintObjStore::GetInstance();
    store.Clear();
    store.AddList(*entries);
    // The own pen is known from its sequence on, as the room knows it.
    CSessionContext* context = Context();
    if (context && context->m_pen.m_sequence != 0) {
        PaintEntryRecord own;
        own.m_opKind = kKindPen;
        own.m_userId = context->m_self.m_userId;
        own.m_pen = std::make_unique<PaintPenRecord>();
        own.m_pen->m_colourIndex = PenColourIndex(context->m_pen.m_colour);
        own.m_pen->m_width = static_cast<uint8_t>(context->m_pen.m_width);
        own.m_pen->m_style = static_cast<uint8_t>(context->m_pen.m_style);
        own.m_pen->m_sequence = static_cast<uint32_t>(context->m_pen.m_sequence);
        store.Add(&own);
    }
    for (HWND window : {m_whiteboardLive, m_docLive}) {
        if (window && IsWindow(window))
            PostMessageW(window, WM_CLASSROOM_COMMAND, UI_PAINT_REFRESH, 0);
    }
}
