// CChatBox: the chat box both chat windows own: received, sent and system
// lines, the line cap, the chat font and its controls, the emoticon picker.
#include "client/windows/ChatBox.h"

#include "client/classroom/ClassroomLink.h"
#include "client/controls/StudentList.h"
#include "client/core/LanguageTable.h"
#include "client/core/ParticipantRecord.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/ChatRecordsTask.h"
#include "client/store/IDBMgr.h"
#include "client/windows/ChatRender.h"
#include "client/windows/EmotionWnd.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIList.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <ctime>
#include <cwchar>
#include <vector>

namespace {

// Looks the text up by number in the session's language table. The fallback stands in only when
// there is no session context or no table; whatever a present table answers is returned as it is.
std::wstring Text(int id, const wchar_t* fallback)
{
    CSessionContext* context = CSessionContext::GetInstance();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    return language ? language->GetText(id) : std::wstring(fallback);
}

// Null when the skin has no control of that name or it is of another class, because dynamic_cast
// passes a null pointer through. Callers test the result, so a control may be left out of a skin.
DuiLib::COptionUI* Check(DuiLib::CPaintManagerUI& manager, const wchar_t* name)
{
    return dynamic_cast<DuiLib::COptionUI*>(manager.FindControl(name));
}

DuiLib::CComboUI* Combo(DuiLib::CPaintManagerUI& manager, const wchar_t* name)
{
    return dynamic_cast<DuiLib::CComboUI*>(manager.FindControl(name));
}

// The list entry of the interface font: the first of the window's default
// font families the list offers (-1: none).
int InterfaceFaceIndex(DuiLib::CPaintManagerUI& manager, const std::vector<std::wstring>& names)
{
    const DuiLib::TFontInfo* info = manager.GetDefaultFontInfo();
    if (!info)
        return -1;
    const std::wstring& list = info->sFontName;
    // Walks the comma-separated family list in its own order, so an earlier family wins wherever
    // it stands in names. "Segoe UI, Tahoma" is tried as "Segoe UI", then as "Tahoma" with its
    // blank trimmed off. The last piece has no comma and ends at list.size(), which puts start
    // past the end and stops the loop.
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(L',', start);
        if (comma == std::wstring::npos)
            comma = list.size();
        const std::wstring family = TrimSpace(list.substr(start, comma - start));
        // Case is ignored in the comparison. An empty piece, as between two commas, matches
        // nothing.
        for (size_t i = 0; i < names.size(); ++i) {
            if (!family.empty() && wcscasecmp(names[i].c_str(), family.c_str()) == 0)
                return static_cast<int>(i);
        }
        start = comma + 1;
    }
    return -1;
}

CSessionContext* Context()
{
    return CSessionContext::GetInstance();
}

// Why a text may not be sent: an empty text when it may.
// ownInRoster: the own user id is in the roster.
std::wstring SendRefusal(const std::wstring& text, bool ownInRoster)
{
    // The tests run in this order, so the user gets one reason at a time: empty, too long, then
    // not in the roster. A text of exactly 4096 characters passes and one of 4097 is refused.
    if (text.empty())
        return Text(22, L"Cann't send empty message, please re-input");
    if (text.size() > CChatBox::kMaxSendChars)
        return Text(23, L"The message is too long to send");
    if (ownInRoster)
        return std::wstring();
    CSessionContext* context = Context();
    const int userId = context ? static_cast<int>(context->m_self.m_userId) : 0;
    const std::wstring userName = context ? context->GetUserName() : std::wstring();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    // The table's text goes in as an argument and not as the format string, so a percent sign in a
    // translation stays plain text.
    if (language)
        return FormatWide(L"%s. userid = %d, username is : %s", language->GetText(24).c_str(), userId, userName.c_str());
    return FormatWide(L"The sender doesn't  exist. userid = %d, username is : %s", userId, userName.c_str());
}

// The font's character format (size x 15 twips, COLORREF colour).
CHARFORMAT2W FontCharFormat(const ChatFontRecord& font)
{
    // Size 9 gives a height of 135 twips and size 36 gives 540. CChatRecordWnd uses the same
    // factor of 15, so a stored line keeps the height it had here; change both together.
    return MakeChatCharFormat(font.m_face, font.m_size * 15, font.m_colour, font.m_bold != 0, font.m_italic != 0,
                              font.m_underline != 0);
}

// Index of a colour in "FontColor"; -1 for any other (the default too).
int FontColourIndex(uint32_t colour)
{
    // A COLORREF's high byte is no colour: the record's default 0xFF000000
    // draws black, so the list shows black.
    for (int i = 0; i < 5; ++i)
        if (CChatBox::kFontColours[i] == (colour & 0xFFFFFFu))
            return i;
    return -1;
}

// The current local time as "%Y-%m-%d %H:%M:%S".
std::wstring NowText()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The text takes 19 characters and its terminator, which fits the 32.
    // CChatRecordWnd::ClockTime reads this layout back, so the two formats have to stay in step.
    wchar_t buffer[32] = {};
    wcsftime(buffer, 32, L"%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

// A sender the roster does not know, as a teacher sees it: the user id
// stands for the name.
ParticipantRecord SenderById(uint32_t senderId)
{
    // Fields not set here keep the record's defaults. The nickname is filled too, since the chat
    // header shows that one and not the user name.
    ParticipantRecord sender;
    sender.m_userId = senderId;
    sender.m_userName = FormatWide(L"%ld", static_cast<long>(senderId));
    sender.m_nickName = sender.m_userName;
    return sender;
}

} // namespace

// Keeps only the kind and the control manager. The controls are looked up in Attach, which has to
// run once the skin is built and before the box is used.
CChatBox::CChatBox(Kind kind, DuiLib::CPaintManagerUI& manager)
    : m_kind(kind)
    , m_manager(manager)
{
}

// Defaulted here and not in the header, because the unique_ptr needs the full type of
// CChatRecordsTask to delete it and the header only declares that class. The picker is not deleted
// here: it goes with its window.
CChatBox::~CChatBox() = default;

int CChatBox::ClampFontSize(int size)
{
    // Size 8 becomes 9 and size 50 becomes 36; sizes in between pass unchanged. The history window
    // draws its stored lines through this too.
    return std::clamp(size, kFirstFontSize, kLastFontSize);
}

void CChatBox::Attach(HWND window)
{
    m_window = window;
    // A control that is missing or of another class leaves a null pointer. The other methods test
    // for that and skip their work on the box.
    m_inputEdit = dynamic_cast<DuiLib::CRichEditUI*>(m_manager.FindControl(L"InputEdit"));
    m_outputEdit = dynamic_cast<DuiLib::CRichEditUI*>(m_manager.FindControl(L"OutputEdit"));
    if (m_outputEdit)
        m_outputEdit->SetReadOnly(true);
}

void CChatBox::CreatePicker()
{
    // Attach has to come first, since the picker is made with m_window. After a failure m_picker
    // is null, which the methods using it test for.
    m_picker = new CEmotionWnd(m_window); // deletes itself with its window
    if (!m_picker->CreateEmotionWindow())
        m_picker = nullptr; // a window that was never made was deleted on its final message
}

int CChatBox::Receive(const ChatMessageRecord& record, CStudentList& roster)
{
    ParticipantRecord sender;
    // For anyone but a teacher, a line from an unknown sender ends here with -1: it is neither
    // counted, stored nor shown.
    if (!roster.FindParticipant(record.m_senderId, sender)) {
        CSessionContext* context = Context();
        if (!context || !IsTeacherRole(context->GetRole()))
            return -1;
        sender = SenderById(record.m_senderId);
    }
    // Any flag but 1 leaves the box, the counts and the store as they are, and the caller still
    // gets the flag. The cap is applied before the line is added, as emptying the output
    // afterwards would remove the new line as well.
    if (record.m_shown == 1) {
        ApplyLineCap();
        ShowChatLine(record.m_text, sender, record.m_font);
    }
    return static_cast<int>(record.m_shown);
}

std::wstring CChatBox::Send(CStudentList& roster, IClassroomLink& link)
{
    // Inserted emoticons come out as their codes.
    const std::wstring text = m_inputEdit ? TrimSpace(m_inputEdit->GetData()) : std::wstring();
    // Without a session context the own user cannot be looked up, so present is false and the line
    // is refused.
    CSessionContext* context = Context();
    ParticipantRecord self;
    const bool present = context && roster.FindParticipant(context->m_self.m_userId, self);
    std::wstring refusal = SendRefusal(text, present);
    if (!refusal.empty())
        return refusal;
    ApplyLineCap();
    // The line is shown from the own roster entry before it goes to the link, and no answer of the
    // link is waited for. The input is emptied only on this path; a refusal returned above, which
    // leaves the typed text for correction.
    ShowChatLine(text, self, m_font);
    link.SendChatMessage(m_font, text);
    if (m_inputEdit)
        m_inputEdit->SetText(L"");
    return std::wstring();
}

void CChatBox::ApplyLineCap()
{
    // Both counts share the cap: with 200 chat and 99 system lines one more chat line is counted,
    // and the chat line after it empties the output. The line that causes the emptying is left
    // uncounted, so a box fed by chat lines alone holds 300 lines in its first round and 301 in
    // later ones.
    if (m_chatLines + m_systemLines < kLineCap) {
        ++m_chatLines;
        return;
    }
    if (m_outputEdit)
        m_outputEdit->SetText(L"");
    m_chatLines = 0;
    m_systemLines = 0;
    if (m_window)
        KillTimer(m_window, kTimerRepaint);
}

void CChatBox::ShowChatLine(const std::wstring& text, const ParticipantRecord& sender, const ChatFontRecord& font)
{
    // Taken once, so the stored line and the header on show carry the same time.
    const std::wstring time = NowText();
    // Only the main window feeds the store: every line that comes this far,
    // also when it is not shown.
    if (m_kind == Kind::kMainWindow)
        StoreLine(text, sender, font, time);
    // With m_contentOption set, chat lines are kept out of the output. The caller has already
    // applied the line cap by then, so hidden lines count towards it.
    CSessionContext* context = Context();
    if (!m_outputEdit || (context && context->m_avSettings.m_contentOption))
        return;
    const ChatTrimRule rule = m_kind == Kind::kMainWindow ? ChatTrimRule::kMainWindow : ChatTrimRule::kFloating;
    TrimChatOutput(m_outputEdit, sender.m_sex, rule);
    AppendChatHeader(m_outputEdit, sender.m_nickName, sender.m_sex, time);
    // Set after the header and before the body, because a format set at the caret applies to the
    // text inserted next. Set earlier, it would not be sure to outlast the header's own
    // formatting.
    m_outputEdit->SetSelectionCharFormat(FontCharFormat(font));
    // Emoticon images only while the input may be used.
    const bool images = m_inputEdit && m_inputEdit->IsEnabled();
    AppendChatBody(m_outputEdit, text, LiveChatBodyParams(font.m_size, m_picker, images, m_window));
    // The line break closes this message so that the next header starts on a line of its own; then
    // the view moves to the end.
    m_outputEdit->ReplaceSel(L"\n");
    m_outputEdit->EndDown();
}

void CChatBox::StoreLine(const std::wstring& text, const ParticipantRecord& sender, const ChatFontRecord& font,
                         const std::wstring& time)
{
    // The writer starts with the first line, so a box that never shows one has no writer.
    // StopStoring clears the pointer, and a line arriving after it would start a new writer; call
    // it when no more lines will come.
    if (!m_records) {
        m_records = std::make_unique<CChatRecordsTask>(m_window);
        m_records->Start();
    }
    ChatLineRecord line;
    line.m_sender = sender;
    line.m_font = font;
    line.m_text = text;
    line.m_time = time;
    CSessionContext* context = Context();
    // Without a session context the line is filed under room 0.
    line.m_roomId = context ? context->m_room.m_roomId : 0;
    m_records->AddRecord(std::move(line));
}

void CChatBox::ShowSystemText(const std::wstring& text)
{
    if (text.empty())
        return;
    // The two kinds differ in whether a hidden line counts. In both, a system line only raises the
    // count and never empties the box; that waits for the next chat line in ApplyLineCap, so the
    // sum can go past 300.
    CSessionContext* context = Context();
    const bool hideSystem = context && context->m_avSettings.m_tipOption;
    if (m_kind == Kind::kMainWindow) {
        // The main window counts the lines it shows.
        if (!m_outputEdit || hideSystem)
            return;
        ++m_systemLines;
    } else {
        // The floating window counts every line and hides them with the chat too.
        ++m_systemLines;
        if (!m_outputEdit || hideSystem || (context && context->m_avSettings.m_contentOption))
            return;
    }
    AppendSystemLine(m_outputEdit, text);
}

bool CChatBox::OnFontNotify(DuiLib::TNotifyUI& msg)
{
    if (!msg.pSender)
        return false;
    const std::wstring name = msg.pSender->GetName();
    if (msg.sType == L"selectchanged") {
        auto* check = dynamic_cast<DuiLib::COptionUI*>(msg.pSender);
        if (!check)
            return false;
        // The three style boxes change m_font and go on to ApplyFont below. "FontCheck" and
        // "FaceCheck" only open something, so they return before it.
        const uint8_t on = check->IsSelected() ? 1 : 0;
        if (name == L"BoldCheck")
            m_font.m_bold = on;
        else if (name == L"ItaliCheck")
            m_font.m_italic = on;
        else if (name == L"UnderLineCheck")
            m_font.m_underline = on;
        else if (name == L"FontCheck") {
            if (DuiLib::CControlUI* area = m_manager.FindControl(L"FontSetArea"))
                area->SetVisible(on != 0);
            return true;
        } else if (name == L"FaceCheck") {
            // Only checking the box brings up the picker. InsertPickerChoice unchecks it again
            // without a notification, so that does not come back here.
            if (on)
                PlacePicker();
            return true;
        } else
            return false;
        ApplyFont();
        return true;
    }
    // The floating window leaves its font lists alone.
    if (m_kind == Kind::kMainWindow && msg.sType == L"itemselect" &&
        (name == L"FontType" || name == L"FontSize" || name == L"FontColor")) {
        auto* combo = dynamic_cast<DuiLib::CComboUI*>(msg.pSender);
        const int index = combo ? combo->GetCurSel() : -1;
        DuiLib::CControlUI* item = combo && index >= 0 ? combo->GetItemAt(index) : nullptr;
        // Still answered with true: the notification was meant for this box even when no entry is
        // chosen.
        if (!item)
            return true;
        // Face and size are read from the entry's text, the colour from its position: entry 2 is
        // kFontColours[2], 0x44BB33. The list in the skin must therefore keep the order of that
        // array, and an index past its end changes no colour.
        if (name == L"FontType")
            m_font.m_face = item->GetText();
        else if (name == L"FontSize")
            m_font.m_size = WToI(item->GetText());
        else if (index < 5)
            m_font.m_colour = kFontColours[index];
        ApplyFont();
        return true;
    }
    return false;
}

void CChatBox::RestoreFont(IDBMgr* store)
{
    // Read into a separate record, so a failed read leaves m_font as it was. This method sets the
    // controls only; the input box takes the font when ApplyFont runs.
    ChatFontRecord stored;
    if (store && store->GetFontInfo(stored))
        m_font = stored;
    // A damaged store is not a font: the box takes only sizes it offers.
    m_font.m_size = ClampFontSize(m_font.m_size);
    if (DuiLib::CComboUI* faces = Combo(m_manager, L"FontType")) {
        std::vector<std::wstring> names;
        EnumFontFaceNames(names);
        faces->RemoveAll();
        int selected = -1;
        for (const std::wstring& name : names) {
            auto* item = new DuiLib::CListLabelElementUI; // the combo owns it
            item->SetText(name);
            // The count before Add is the index the new entry will get. The test for a negative
            // value keeps the first match if a face is listed twice.
            if (selected < 0 && wcscasecmp(name.c_str(), m_font.m_face.c_str()) == 0)
                selected = faces->GetCount();
            faces->Add(item);
        }
        // A face the system lacks is drawn in the interface font: the list
        // shows that font as the chosen one.
        if (selected < 0)
            selected = InterfaceFaceIndex(m_manager, names);
        faces->SelectItem(selected, false, false);
    }
    // Entries are taken to run from 9 upwards in steps of one, so size 9 is entry 0 and size 12 is
    // entry 3. The clamp above keeps the index between 0 and 27.
    if (DuiLib::CComboUI* sizes = Combo(m_manager, L"FontSize"))
        sizes->SelectItem(m_font.m_size - kFirstFontSize, false, false);
    if (DuiLib::COptionUI* bold = Check(m_manager, L"BoldCheck"))
        bold->Selected(m_font.m_bold != 0, false);
    if (DuiLib::COptionUI* italic = Check(m_manager, L"ItaliCheck"))
        italic->Selected(m_font.m_italic != 0, false);
    if (DuiLib::COptionUI* underline = Check(m_manager, L"UnderLineCheck"))
        underline->Selected(m_font.m_underline != 0, false);
    if (DuiLib::CComboUI* colours = Combo(m_manager, L"FontColor"))
        colours->SelectItem(FontColourIndex(m_font.m_colour), false, false);
}

void CChatBox::ApplyFont()
{
    if (!m_inputEdit)
        return;
    const CHARFORMAT2W cf = FontCharFormat(m_font);
    long start = 0;
    long end = 0;
    // Formatting the whole text means selecting it, so the caret is noted first. Only the end is
    // restored: a selection the user had collapses to it.
    m_inputEdit->GetSel(start, end);
    m_inputEdit->SetSelAll();
    m_inputEdit->SetSelectionCharFormat(cf);
    m_inputEdit->SetDefaultCharFormat(cf);
    m_inputEdit->SetSel(end, end);
    // Set once more at the restored caret, so that what is typed next has the new font even in the
    // middle of the text.
    m_inputEdit->SetSelectionCharFormat(cf);
    m_inputEdit->Invalidate();
    m_inputEdit->SetFocus();
}

void CChatBox::PlacePicker()
{
    DuiLib::CControlUI* faceCheck = m_manager.FindControl(L"FaceCheck");
    if (!m_picker || !m_picker->GetHWND() || !faceCheck)
        return;
    RECT current{};
    GetWindowRect(m_picker->GetHWND(), &current);
    const int width = current.right - current.left;
    const int height = current.bottom - current.top;
    const RECT& face = faceCheck->GetPos();
    // For a box from 300 to 324 with its top at 400, and a picker of 300 by 200, this gives x =
    // 300 + 12 - 150 = 162 and y = 400 - 1 - 200 = 199. These are the window's client coordinates,
    // hence the conversion before MoveWindow.
    POINT topLeft{face.left + (face.right - face.left) / 2 - width / 2, face.top - 1 - height};
    ClientToScreen(m_window, &topLeft);
    MoveWindow(m_picker->GetHWND(), topLeft.x, topLeft.y, width, height, TRUE);
    m_picker->ShowWindow(true, true);
    SetFocus(m_picker->GetHWND());
}

void CChatBox::InsertPickerChoice()
{
    // Unchecked before the tests below, so the box does not stay pressed when the input is
    // disabled or nothing was chosen.
    if (DuiLib::COptionUI* face = Check(m_manager, L"FaceCheck"))
        face->Selected(false, false);
    if (!m_inputEdit || !m_inputEdit->IsEnabled())
        return;
    m_inputEdit->SetFocus();
    if (!m_picker)
        return;
    const std::wstring path = m_picker->GetSelectedPath();
    // The repaint timer starts only once an image is really in the input. Setting it again under
    // the same id restarts the one timer and adds no second.
    if (!path.empty() && m_inputEdit->InsertGif(path) && m_window)
        SetTimer(m_window, kTimerRepaint, kRepaintMs, nullptr);
}

void CChatBox::Repaint()
{
    if (m_inputEdit)
        m_inputEdit->Invalidate();
    if (m_outputEdit)
        m_outputEdit->Invalidate();
}

void CChatBox::ClearBoxes()
{
    // As the counts stay, the next emptying can come early: after 250 counted lines and a
    // clearing, 50 more reach the cap.
    if (m_outputEdit)
        m_outputEdit->SetText(L"");
    if (m_inputEdit)
        m_inputEdit->SetText(L"");
    if (m_window)
        KillTimer(m_window, kTimerRepaint);
}

void CChatBox::SetInputEnabled(bool enabled)
{
    // The enabled state also decides whether ShowChatLine draws emoticons as images and whether
    // InsertPickerChoice inserts anything.
    if (m_inputEdit)
        m_inputEdit->SetEnabled(enabled);
}

void CChatBox::StopStoring()
{
    m_records.reset();
}
