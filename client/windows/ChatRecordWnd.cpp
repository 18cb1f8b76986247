// CChatRecordWnd: room lists, paging, search and deletion of stored chat lines.
#include "client/windows/ChatRecordWnd.h"

#include "client/controls/ControlFactory.h"
#include "client/controls/KRMessageBox.h"
#include "client/controls/ListElementExUI.h"
#include "client/controls/ListExUI.h"
#include "client/controls/PageCtrlUI.h"
#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/store/IDBMgr.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/ChatBox.h"
#include "client/windows/ChatRender.h"
#include "client/windows/EmotionWnd.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace {

constexpr COLORREF kHeaderColor = 0x707070;
constexpr LONG kIndent = 165;         // twips
constexpr LONG kHeaderSpacing = 265;  // twips, exactly
constexpr LONG kSeparatorSpacing = 200;
constexpr LONG kMinCodeSpacing = 520; // from a message's first emoticon code on
constexpr int kCurrentDots = 165;     // the current-class box is the wider one
constexpr int kHistoryDots = 113;

void SetCharFormat(DuiLib::CRichEditUI* box, const wchar_t* face, LONG height, COLORREF color, DWORD effects)
{
    CHARFORMAT2W cf;
    // Only masked attributes are applied. With the three style bits in the mask, effects of 0
    // actively turns bold, italic and underline off, so nothing carries over from the text before.
    cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_SIZE | CFM_COLOR | CFM_FACE;
    cf.dwEffects = effects;
    cf.yHeight = height;
    cf.crTextColor = color;
    // At most 31 characters are copied, and wcsncpy writes no terminator when the name is that
    // long or longer, so the next line sets it.
    wcsncpy(cf.szFaceName, face, 31);
    cf.szFaceName[31] = 0;
    box->SetSelectionCharFormat(cf);
}

void SetParagraph(DuiLib::CRichEditUI* box, LONG indent, LONG spacing)
{
    PARAFORMAT2 pf;
    pf.dwMask = PFM_STARTINDENT | PFM_LINESPACING;
    pf.dxStartIndent = indent;
    pf.dyLineSpacing = spacing;
    // Rule 4 takes dyLineSpacing as an exact height in twips, whatever the font needs. Too small a
    // value would cut off tall text or images, which is why Render raises it for emoticons.
    pf.bLineSpacingRule = 4;
    box->SetParaFormat(pf);
}

void CaretToEnd(DuiLib::CRichEditUI* box)
{
    // An empty selection at the end makes the next ReplaceSel append instead of replacing text.
    const long end = box->GetTextLength();
    box->SetSel(end, end);
}

// Whichever emoticon picker is open maps the codes to images; none: codes stay text.
CEmotionWnd* AnyEmotionPicker()
{
    HWND hwnd = FindWindowW(CEmotionWnd::kClassName, nullptr);
    return hwnd ? dynamic_cast<CEmotionWnd*>(platform::ui::WindowFromHandle(hwnd)) : nullptr;
}

std::wstring Trimmed(const std::wstring& text)
{
    // first and last enclose the part kept: "  Maths " gives 2 and 7, so five characters from
    // index 2. In a text of blanks only they meet, and the result is empty.
    size_t first = 0, last = text.size();
    while (first < last && std::iswspace(text[first]))
        ++first;
    while (last > first && std::iswspace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring LanguageText(int id)
{
    // Without a language table the text is empty; there is no built-in wording here.
    CSessionContext* context = CSessionContext::GetInstance();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    return language ? language->GetText(id) : std::wstring();
}

} // namespace

// A null store means the shared CSqliteMgr. The methods below use m_store without testing it.
CChatRecordWnd::CChatRecordWnd(IDBMgr* store) : m_store(store ? store : CSqliteMgr::GetInstance()) {}

CChatRecordWnd::~CChatRecordWnd() = default;

void CChatRecordWnd::OnFinalMessage(HWND hwnd)
{
    // The object has to be made with new, since it deletes itself here. The base class goes first
    // because nothing of the object may be touched after the delete.
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

int CChatRecordWnd::PageCount(int lines)
{
    // Rounds up: exactly kLinesPerPage lines are one page, one line more makes two. No lines, or a
    // negative count, give 0 pages.
    return lines > 0 ? (lines + kLinesPerPage - 1) / kLinesPerPage : 0;
}

std::wstring CChatRecordWnd::ClockTime(const std::wstring& time)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // "2024-03-05 09:07:02" becomes "09:07:02". Fields that cannot be read keep their 0, so an
    // empty time shows as "00:00:00".
    swscanf(time.c_str(), L"%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    return FormatWide(L"%02d:%02d:%02d", hour, minute, second);
}

std::wstring CChatRecordWnd::RoomDate(const std::wstring& startTime)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The start time has no separators, so the field widths split it: "20240305090702" becomes
    // "2024-03-05". An empty one gives "0000-00-00".
    swscanf(startTime.c_str(), L"%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute, &second);
    return FormatWide(L"%04d-%02d-%02d", year, month, day);
}

DuiLib::CControlUI* CChatRecordWnd::CreateControl(LPCTSTR className)
{
    return CreateClientControl(className);
}

DuiLib::CControlUI* CChatRecordWnd::Find(const wchar_t* name) const
{
    // The const helpers below need the lookup too, but it is called on a non-const manager, hence
    // the cast.
    return const_cast<DuiLib::CPaintManagerUI&>(m_PaintManager).FindControl(name);
}

void CChatRecordWnd::SelectTab(const wchar_t* name, int page)
{
    // A skin without this tab is passed over silently.
    if (auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(name)))
        tab->SelectItem(page);
}

// ---- Controls chosen by the view and the search mode ----

bool CChatRecordWnd::IsSearchMode() const
{
    // The tab's own page is the record of the search mode: 0 is the full room list, any other page
    // the search. There is no separate flag, so turning this tab switches the list, rooms, labels,
    // display and pager that the Mode helpers return, all at once.
    auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"SearchClassTab"));
    return tab && tab->GetCurSel() != 0;
}

CChatRecordWnd::View CChatRecordWnd::CurrentView() const
{
    // The view is read from the two options each time. When InitWindow has cleared them it is
    // kNone, for which the helpers below give null or room 0.
    if (m_curOpt && m_curOpt->IsSelected())
        return View::kCurrent;
    if (m_hisOpt && m_hisOpt->IsSelected())
        return View::kHistory;
    return View::kNone;
}

CListExUI* CChatRecordWnd::ModeList() const
{
    return dynamic_cast<CListExUI*>(IsSearchMode() ? Find(L"SearchedClassNameLst") : m_classList);
}

CChatRecordWnd::RoomMap& CChatRecordWnd::ModeRooms()
{
    // Has to choose by the same test as ModeList, because rows are matched to rooms by position.
    return IsSearchMode() ? m_searchRooms : m_allRooms;
}

DuiLib::CControlUI* CChatRecordWnd::ModeNameLabel() const
{
    return Find(IsSearchMode() ? L"SearchedSelClassNameLab" : L"SelClassNameLab");
}

DuiLib::CControlUI* CChatRecordWnd::ModeDateLabel() const
{
    return Find(IsSearchMode() ? L"SearchedSelClassDateLab" : L"SelClassDateLab");
}

DuiLib::CRichEditUI* CChatRecordWnd::ModeDisplay() const
{
    // The search mode matters only in the history view; the current class has a single display,
    // and likewise a single pager in ModePager.
    switch (CurrentView()) {
    case View::kCurrent: return m_curDisplay;
    case View::kHistory:
        return IsSearchMode() ? dynamic_cast<DuiLib::CRichEditUI*>(Find(L"SearchedSelRecordDisplayREdt")) : m_selDisplay;
    case View::kNone: break;
    }
    return nullptr;
}

CPageCtrlUI* CChatRecordWnd::ModePager() const
{
    switch (CurrentView()) {
    case View::kCurrent: return dynamic_cast<CPageCtrlUI*>(Find(L"CurRecordPgCtrl"));
    case View::kHistory:
        return dynamic_cast<CPageCtrlUI*>(Find(IsSearchMode() ? L"SearchedSelRecordPgCtrl" : L"SelRecordPgCtrl"));
    case View::kNone: break;
    }
    return nullptr;
}

uint32_t CChatRecordWnd::SelectedRoom() const
{
    CListExUI* list = ModeList();
    const int row = list ? list->GetCurSel() : -1;
    if (row < 0)
        return 0;
    // The list is filled in the map's order.
    const RoomMap& rooms = IsSearchMode() ? m_searchRooms : m_allRooms;
    // Rows carry no room id, so the row number is the position in the map: row 2 is the third
    // entry. A row past the map's end counts as no room.
    if (static_cast<size_t>(row) >= rooms.size())
        return 0;
    return std::next(rooms.begin(), row)->first;
}

uint32_t CChatRecordWnd::ShownRoom() const
{
    // 0 means that no room is shown. ShowPage and the delete button both stop on it.
    switch (CurrentView()) {
    case View::kCurrent: {
        CSessionContext* context = CSessionContext::GetInstance();
        return context ? context->m_room.m_roomId : 0;
    }
    case View::kHistory: return SelectedRoom();
    case View::kNone: break;
    }
    return 0;
}

// ---- Start ----

void CChatRecordWnd::InitWindow()
{
    m_classList = dynamic_cast<CListExUI*>(Find(L"ClassNameLst"));
    m_mainTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"MainAreaTab"));
    m_curOpt = dynamic_cast<DuiLib::COptionUI*>(Find(L"CurClassOpt"));
    m_hisOpt = dynamic_cast<DuiLib::COptionUI*>(Find(L"HisClassOpt"));
    m_curDisplay = dynamic_cast<DuiLib::CRichEditUI*>(Find(L"CurRecordDisplayREdt"));
    m_selDisplay = dynamic_cast<DuiLib::CRichEditUI*>(Find(L"SelRecordDisplayREdt"));
    m_headerTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"SelClassHeaderTab"));
    m_centerTab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"HisCenterAreaTab"));
    // The controls are taken all together or not at all. After a failure every pointer is null, so
    // a test of m_mainTab alone tells the handlers whether the window is usable.
    if (!m_classList || !m_mainTab || !m_curOpt || !m_hisOpt || !m_curDisplay || !m_selDisplay || !m_headerTab ||
        !m_centerTab) {
        CLogFile::GetInstance().Write(L"Error : the chat history skin lacks its controls");
        m_classList = nullptr;
        m_mainTab = nullptr;
        m_curOpt = m_hisOpt = nullptr;
        m_curDisplay = m_selDisplay = nullptr;
        m_headerTab = m_centerTab = nullptr;
        return;
    }
    m_mainTab->SelectItem(0);
    LoadRooms();

    CSessionContext* context = CSessionContext::GetInstance();
    // Without a session context an empty record is used, and the labels are filled from its
    // defaults.
    const RoomInfoRecord room = context ? context->m_room : RoomInfoRecord();
    // No page is chosen yet, so the pager reports page 1, which shows it.
    SetUpPager(room.m_roomId);
    if (DuiLib::CControlUI* name = Find(L"CurClassNameLab")) {
        name->SetToolTip(FormatWide(L"%s(%ld)", room.m_name.c_str(), static_cast<long>(room.m_roomId)));
        name->SetText(room.m_name);
    }
    if (DuiLib::CControlUI* date = Find(L"CurClassDateLab"))
        date->SetText(RoomDate(room.m_startTime));
}

void CChatRecordWnd::LoadRooms()
{
    m_store->GetAllRoomNames(m_allRooms);
    CSessionContext* context = CSessionContext::GetInstance();
    const uint32_t current = context ? context->m_room.m_roomId : 0;
    // The current class has its own view; rooms without lines are not listed.
    for (auto it = m_allRooms.begin(); it != m_allRooms.end();) {
        // erase hands back the next entry, and only the other branch steps on; stepping an
        // iterator whose entry was erased would be invalid. Each remaining room costs one count
        // query on the store.
        if (it->first == current || m_store->GetMsgInfoCount(it->first) <= 0)
            it = m_allRooms.erase(it);
        else
            ++it;
    }
    FillRoomList();
}

void CChatRecordWnd::FillRoomList()
{
    // List and rooms both follow the search mode, so this fills either the full list or the search
    // results. Search has to turn its tab before calling it.
    CListExUI* list = ModeList();
    if (!list)
        return;
    list->RemoveAll();
    for (const auto& [roomId, name] : ModeRooms()) {
        // The filling stops here and does not skip the entry. Leaving one out and going on would
        // shift the rows after it against the map, and SelectedRoom would return the wrong room.
        if (roomId == 0 || name.empty())
            break;
        auto row = std::make_unique<CListElementExUI>();
        row->SetText(name);
        row->SetToolTip(FormatWide(L"%s(%ld)", name.c_str(), static_cast<long>(roomId)));
        // The row belongs to the list only once Add accepts it. Until then the unique_ptr holds
        // it, so a refused row is freed.
        if (list->Add(row.get()))
            row.release();
    }
}

// ---- Pages ----

void CChatRecordWnd::SetUpPager(uint32_t roomId)
{
    CPageCtrlUI* pager = ModePager();
    if (!pager)
        return;
    // A room without lines has its pager hidden and its page total left alone. Otherwise the total
    // is set before any page is asked for, as ShowPage rejects pages beyond it.
    const int count = m_store->GetMsgInfoCount(roomId);
    pager->SetVisible(count > 0);
    if (count > 0)
        pager->SetTotalPages(PageCount(count));
}

void CChatRecordWnd::ShowPage(int page)
{
    const uint32_t roomId = ShownRoom();
    CPageCtrlUI* pager = ModePager();
    DuiLib::CRichEditUI* box = ModeDisplay();
    // Room, pager and box are all taken from the current view and search mode, so a page is shown
    // only where the three exist. Page numbers start at 1.
    if (roomId == 0 || page < 1 || !pager || !box || page > pager->GetTotalPages())
        return;
    std::vector<MsgInfoRecord> records;
    // Line numbers start at 0 and the query takes both ends inclusive: page 1 asks for 0 to
    // kLinesPerPage - 1, and page 2 starts at kLinesPerPage.
    const int first = (page - 1) * kLinesPerPage;
    // Asked before the box is touched, so a failed query leaves the old page on show.
    if (!m_store->QueryMsgInfo(roomId, first, first + kLinesPerPage - 1, records))
        return;
    // The new page is laid out once, not after each of its edits.
    box->BeginBatch();
    // Clear works on the selection, so everything is selected first, and read-only is lifted just
    // for this step.
    box->SetReadOnly(false);
    box->SetSelAll();
    box->Clear();
    box->SetReadOnly(true);
    // The old page's images are gone, so its timer stops. This comes before Render, which hands
    // this window on for the timer of the new page's images; stopped afterwards, they could stand
    // still.
    KillTimer(m_hWnd, kTimerAnimate);
    Render(box, records);
    box->EndBatch();
}

void CChatRecordWnd::Render(DuiLib::CRichEditUI* box, const std::vector<MsgInfoRecord>& records)
{
    // A box already at its text limit gets nothing added. ShowPage empties it first, so this
    // matters for a caller that does not.
    if (box->GetTextLength() >= box->GetLimitText())
        return;
    const std::wstring dots(box == m_curDisplay ? kCurrentDots : kHistoryDots, L'.');
    // Looked up once for the whole page. Without an open picker the codes of these lines stay text
    // until the page is shown again.
    CEmotionWnd* picker = AnyEmotionPicker();
    for (const MsgInfoRecord& record : records) {
        // Every record starts at the end of the text, and its formats are set afresh there, so
        // none depends on what the one before left behind.
        CaretToEnd(box);
        SetCharFormat(box, L"Tahoma", 170, kHeaderColor, 0);
        SetParagraph(box, kIndent, kHeaderSpacing);
        box->ReplaceSel(FormatWide(L"%s  %s", record.m_sender.m_nickName.c_str(), ClockTime(record.m_time).c_str()));
        box->ReplaceSel(L"\n");

        const ChatFontRecord& font = record.m_font;
        // Turns the record's three flags into effect bits; a flag left out is switched off by the
        // mask in SetCharFormat.
        const DWORD effects = (font.m_bold ? CFE_BOLD : 0) | (font.m_italic ? CFE_ITALIC : 0) |
                              (font.m_underline ? CFE_UNDERLINE : 0);
        // A stored size is drawn only within the sizes the chat box offers.
        const int size = CChatBox::ClampFontSize(font.m_size);
        SetCharFormat(box, font.m_face.c_str(), size * 15, font.m_colour, effects);
        ChatBodyParams body;
        body.startIndent = kIndent;
        // Size 12 gives (12 + 9) * 15 = 315 before the first code and the minimum of 520 from it
        // on, which leaves room for the image. From size 26 on, with 525, the text's own spacing
        // is the larger one and both values are equal.
        body.spacingBeforeCode = (size + 9) * 15;
        body.spacingFromCode = std::max<LONG>(body.spacingBeforeCode, kMinCodeSpacing);
        body.picker = picker;
        body.imagesAllowed = box->IsEnabled();
        body.timerWindow = m_hWnd;
        AppendChatBody(box, record.m_text, body);

        SetCharFormat(box, L"Tahoma", 170, 0, 0);
        SetParagraph(box, kIndent, kSeparatorSpacing);
        // The first break ends the message's last line, the dots form the separator, and the
        // second break leaves the caret on a fresh line for the next header.
        box->ReplaceSel(L"\n" + dots + L"\n");
    }
}

void CChatRecordWnd::ClearHistoryDisplay()
{
    // Works only while the main tab is on page 1, the history. Callers have to switch there first,
    // and the current class's display is left alone.
    if (!m_mainTab || m_mainTab->GetCurSel() != 1)
        return;
    if (DuiLib::CControlUI* name = ModeNameLabel())
        name->SetText(L"");
    if (DuiLib::CControlUI* date = ModeDateLabel())
        date->SetText(L"");
    // With nothing shown there is nothing to delete; OnItemSelect brings the button back.
    if (DuiLib::CControlUI* del = Find(L"DelRecordBtn"))
        del->SetVisible(false);
    if (DuiLib::CRichEditUI* box = ModeDisplay()) {
        box->SetReadOnly(false);
        box->SetSelAll();
        box->Clear();
        box->SetReadOnly(true);
    }
    if (CPageCtrlUI* pager = ModePager())
        pager->SetVisible(false);
}

// ---- Deletion and search ----

void CChatRecordWnd::DeleteShownRoom()
{
    // Read before the row goes, since in the history view the id comes from the list's selection.
    const uint32_t roomId = ShownRoom();
    // If the store refuses, the list, the maps and the display all stay as they are.
    if (!m_store->DeleteMsgInfoByRoom(roomId, 0, -1))
        return;
    CListExUI* list = ModeList();
    if (list && list->GetCurSel() >= 0)
        list->RemoveAt(list->GetCurSel());
    // Search builds its results from m_allRooms, so the room cannot turn up again there. Erasing
    // an id that a map does not hold does nothing, so neither map needs a test.
    m_allRooms.erase(roomId);
    m_searchRooms.erase(roomId);
    // The deleted lines are not left on show beside a list without them.
    ClearHistoryDisplay();
}

void CChatRecordWnd::Search()
{
    DuiLib::CControlUI* input = Find(L"SearchClassInput");
    // A missing input or one with blanks only ends the call here, before any tab is turned.
    const std::wstring text = input ? Trimmed(input->GetText()) : std::wstring();
    if (text.empty())
        return;
    // The search mode is switched on first: ClearHistoryDisplay and FillRoomList below find their
    // controls by it.
    SelectTab(L"SearchClassTab", 1);
    SelectTab(L"SelClassHeaderTab", 1);
    SelectTab(L"HisCenterAreaTab", 1);
    // Makes CurrentView answer history, without which ModeDisplay and ModePager would not give the
    // search's box and pager.
    if (m_hisOpt)
        m_hisOpt->Selected(true);
    ClearHistoryDisplay();

    m_searchRooms.clear();
    const std::wstring key = Lower(text);
    for (const auto& [roomId, name] : m_allRooms) {
        // Case is ignored and the text may stand anywhere in the name: "math" finds "Advanced
        // Mathematics". Only m_allRooms is searched, so the current class and rooms without lines
        // are not found.
        if (Lower(name).find(key) != std::wstring::npos)
            m_searchRooms.emplace(roomId, name);
    }
    if (m_searchRooms.empty()) {
        SelectTab(L"SearchedClassListTab", 1);
        ClearHistoryDisplay();
        return;
    }
    // Turned back explicitly, since an earlier search without a hit may have left this tab on page
    // 1.
    SelectTab(L"SearchedClassListTab", 0);
    FillRoomList();
}

void CChatRecordWnd::StopSearch()
{
    SelectTab(L"SelClassHeaderTab", 0);
    SelectTab(L"HisCenterAreaTab", 0);
    SelectTab(L"ClassListTab", 0);
    // Has to come before the input is emptied. Notify calls this method when the input becomes
    // empty in search mode, and with the mode already off it does not call it a second time.
    SelectTab(L"SearchClassTab", 0);
    if (DuiLib::CControlUI* input = Find(L"SearchClassInput"))
        input->SetText(L"");
}

// ---- Notifications ----

void CChatRecordWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (msg.sType == L"click") {
        // OnRecordClick returns true only for the delete button. The two search buttons do their
        // work there and then still go on to OnClick, like any other click.
        if (!OnRecordClick(msg))
            OnClick(msg);
        return;
    }
    // The handlers below use the controls of InitWindow, so without them every notification goes
    // to the base class.
    if (!m_mainTab) {
        WindowImplBase::Notify(msg);
        return;
    }
    if (msg.sType == L"selectchanged") {
        OnSelectChanged(msg);
    } else if (msg.sType == L"itemselect") {
        OnItemSelect(msg);
    } else if (msg.sType == L"pageclick") {
        const DuiLib::CDuiString name = msg.pSender ? msg.pSender->GetName() : DuiLib::CDuiString();
        if (name == L"CurRecordPgCtrl" || name == L"SelRecordPgCtrl" || name == L"SearchedSelRecordPgCtrl") {
            // The page comes from the pager of the current view and mode, the same one ShowPage
            // checks against, and not from the sender.
            if (CPageCtrlUI* pager = ModePager())
                ShowPage(pager->GetCurrentPage());
        }
    } else if (msg.sType == L"textchanged") {
        // Emptying the search text by hand ends the search, just as the stop button does.
        if (msg.pSender && msg.pSender->GetName() == L"SearchClassInput" && msg.pSender->GetText().empty() &&
            IsSearchMode())
            StopSearch();
    } else {
        WindowImplBase::Notify(msg);
    }
}

bool CChatRecordWnd::OnRecordClick(DuiLib::TNotifyUI& msg)
{
    if (!msg.pSender || !m_mainTab)
        return false;
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"DelRecordBtn") {
        // The room is tested first, so no question is asked when none is shown. Only the answer 1
        // deletes; the click counts as handled either way.
        if (ShownRoom() != 0 && ShowMessageBox(m_hWnd, LanguageText(56), LanguageText(39), 0x71) == 1)
            DeleteShownRoom();
        return true;
    }
    if (name == L"SearchClassBtn")
        Search();
    else if (name == L"StopSearchClassBtn")
        StopSearch();
    return false;
}

void CChatRecordWnd::OnSelectChanged(DuiLib::TNotifyUI& msg)
{
    // An option of the group also reports being deselected; only the chosen one acts.
    if (msg.pSender == m_curOpt && m_curOpt->IsSelected()) {
        m_mainTab->SelectItem(0);
    } else if (msg.pSender == m_hisOpt && m_hisOpt->IsSelected()) {
        // The tab is turned before the test below, because ClearHistoryDisplay does nothing until
        // the history page is in front. A row that is still chosen keeps its page on show.
        m_mainTab->SelectItem(1);
        CListExUI* list = ModeList();
        if (list && list->GetCurSel() < 0)
            ClearHistoryDisplay();
    }
}

void CChatRecordWnd::OnItemSelect(DuiLib::TNotifyUI& msg)
{
    CListExUI* list = ModeList();
    // Only the list of the active mode counts; a selection in the other one would be matched
    // against the wrong rooms.
    if (!list || msg.pSender != list)
        return;
    const uint32_t roomId = SelectedRoom();
    // The new room's page total has to be in place first, since ShowPage measures the page against
    // it.
    SetUpPager(roomId);
    if (CPageCtrlUI* pager = ModePager())
        ShowPage(pager->GetCurrentPage());
    DuiLib::CControlUI* row = list->GetItemAt(list->GetCurSel());
    if (DuiLib::CControlUI* name = ModeNameLabel(); name && row) {
        name->SetText(row->GetText());
        name->SetToolTip(row->GetToolTip());
    }
    RoomInfoRecord room;
    // If the store has no record of the room, the date label keeps its text.
    if (DuiLib::CControlUI* date = ModeDateLabel(); date && m_store->QueryRoomInfo(roomId, room))
        date->SetText(RoomDate(room.m_startTime));
    if (DuiLib::CControlUI* del = Find(L"DelRecordBtn"))
        del->SetVisible(true);
}

LRESULT CChatRecordWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // GIF frames move on while the box repaints.
    if (msg == WM_TIMER && wParam == kTimerAnimate) {
        // Only the box of the current view and mode is repainted. The message then goes on to the
        // base class like all others.
        if (DuiLib::CRichEditUI* box = ModeDisplay())
            box->Invalidate();
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}
