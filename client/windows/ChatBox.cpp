// Shared pieces of the two chat boxes: line cap, send checks, chat font and
// its controls, the emoticon picker's place and insertion.
#include "client/windows/ChatBox.h"

#include "client/core/LanguageTable.h"
#include "client/core/ParticipantRecord.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/store/IDBMgr.h"
#include "client/windows/ChatRender.h"
#include "client/windows/EmotionWnd.h"
#include "client/windows/WindowMessages.h"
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

namespace chatbox {

namespace {

std::wstring Text(int id, const wchar_t* fallback)
{
    CSessionContext* context = CSessionContext::GetInstance();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    return language ? language->GetText(id) : std::wstring(fallback);
}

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
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(L',', start);
        if (comma == std::wstring::npos)
            comma = list.size();
        const std::wstring family = TrimSpace(list.substr(start, comma - start));
        for (size_t i = 0; i < names.size(); ++i) {
            if (!family.empty() && wcscasecmp(names[i].c_str(), family.c_str()) == 0)
                return static_cast<int>(i);
        }
        start = comma + 1;
    }
    return -1;
}

} // namespace

bool ApplyLineCap(DuiLib::CRichEditUI* output, uint32_t& chatLines, uint32_t& systemLines, HWND window)
{
    if (chatLines + systemLines < kLineCap) {
        ++chatLines;
        return false;
    }
    if (output)
        output->SetText(L"");
    chatLines = 0;
    systemLines = 0;
    if (window)
        KillTimer(window, kTimerRepaint);
    return true;
}

std::wstring TakeInputText(DuiLib::CRichEditUI* input)
{
    if (!input)
        return std::wstring();
    return TrimSpace(input->GetData());
}

std::wstring SendRefusal(const std::wstring& text, bool ownInRoster)
{
    if (text.empty())
        return Text(22, L"Cann't send empty message, please re-input");
    if (text.size() > kMaxSendChars)
        return Text(23, L"The message is too long to send");
    if (ownInRoster)
        return std::wstring();
    CSessionContext* context = CSessionContext::GetInstance();
    const int userId = context ? static_cast<int>(context->m_self.m_userId) : 0;
    const std::wstring userName = context ? context->GetUserName() : std::wstring();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    if (language)
        return FormatWide(L"%s. userid = %d, username is : %s", language->GetText(24).c_str(), userId, userName.c_str());
    return FormatWide(L"The sender doesn't  exist. userid = %d, username is : %s", userId, userName.c_str());
}

CHARFORMAT2W FontCharFormat(const ChatFontRecord& font)
{
    return MakeChatCharFormat(font.m_face, font.m_size * 15, font.m_colour, font.m_bold != 0, font.m_italic != 0,
                              font.m_underline != 0);
}

void ApplyFontToInput(DuiLib::CRichEditUI* input, const ChatFontRecord& font)
{
    if (!input)
        return;
    const CHARFORMAT2W cf = FontCharFormat(font);
    long start = 0;
    long end = 0;
    input->GetSel(start, end);
    input->SetSelAll();
    input->SetSelectionCharFormat(cf);
    input->SetDefaultCharFormat(cf);
    input->SetSel(end, end);
    input->SetSelectionCharFormat(cf);
    input->Invalidate();
    input->SetFocus();
}

int FontColourIndex(uint32_t colour)
{
    // A COLORREF's high byte is no colour: the record's default 0xFF000000
    // draws black, so the list shows black.
    for (int i = 0; i < 5; ++i)
        if (kFontColours[i] == (colour & 0xFFFFFFu))
            return i;
    return -1;
}

int ClampFontSize(int size)
{
    return std::clamp(size, kFirstFontSize, kLastFontSize);
}

void RestoreFont(DuiLib::CPaintManagerUI& manager, ChatFontRecord& font, IDBMgr* store)
{
    ChatFontRecord stored;
    if (store && store->GetFontInfo(stored))
        font = stored;
    // A damaged store is not a font: the box takes only sizes it offers.
    font.m_size = ClampFontSize(font.m_size);
    if (DuiLib::CComboUI* faces = Combo(manager, L"FontType")) {
        std::vector<std::wstring> names;
        EnumFontFaceNames(names);
        faces->RemoveAll();
        int selected = -1;
        for (const std::wstring& name : names) {
            auto* item = new DuiLib::CListLabelElementUI; // the combo owns it
            item->SetText(name);
            if (selected < 0 && wcscasecmp(name.c_str(), font.m_face.c_str()) == 0)
                selected = faces->GetCount();
            faces->Add(item);
        }
        // A face the system lacks is drawn in the interface font: the list
        // shows that font as the chosen one.
        if (selected < 0)
            selected = InterfaceFaceIndex(manager, names);
        faces->SelectItem(selected, false, false);
    }
    if (DuiLib::CComboUI* sizes = Combo(manager, L"FontSize"))
        sizes->SelectItem(font.m_size - kFirstFontSize, false, false);
    if (DuiLib::COptionUI* bold = Check(manager, L"BoldCheck"))
        bold->Selected(font.m_bold != 0, false);
    if (DuiLib::COptionUI* italic = Check(manager, L"ItaliCheck"))
        italic->Selected(font.m_italic != 0, false);
    if (DuiLib::COptionUI* underline = Check(manager, L"UnderLineCheck"))
        underline->Selected(font.m_underline != 0, false);
    if (DuiLib::CComboUI* colours = Combo(manager, L"FontColor"))
        colours->SelectItem(FontColourIndex(font.m_colour), false, false);
}

FontToggle OnFontToggle(DuiLib::CPaintManagerUI& manager, DuiLib::CControlUI* sender, ChatFontRecord& font)
{
    auto* check = dynamic_cast<DuiLib::COptionUI*>(sender);
    if (!check)
        return FontToggle::kNone;
    const std::wstring name = check->GetName();
    const uint8_t on = check->IsSelected() ? 1 : 0;
    if (name == L"BoldCheck")
        font.m_bold = on;
    else if (name == L"ItaliCheck")
        font.m_italic = on;
    else if (name == L"UnderLineCheck")
        font.m_underline = on;
    else if (name == L"FontCheck") {
        if (DuiLib::CControlUI* area = manager.FindControl(L"FontSetArea"))
            area->SetVisible(on != 0);
        return FontToggle::kDone;
    } else if (name == L"FaceCheck")
        return on ? FontToggle::kPlacePicker : FontToggle::kDone;
    else
        return FontToggle::kNone;
    return FontToggle::kApplyFont;
}

void PlacePicker(CEmotionWnd* picker, DuiLib::CControlUI* faceCheck, HWND window)
{
    if (!picker || !picker->GetHWND() || !faceCheck)
        return;
    RECT current{};
    GetWindowRect(picker->GetHWND(), &current);
    const int width = current.right - current.left;
    const int height = current.bottom - current.top;
    const RECT& face = faceCheck->GetPos();
    POINT topLeft{face.left + (face.right - face.left) / 2 - width / 2, face.top - 1 - height};
    ClientToScreen(window, &topLeft);
    MoveWindow(picker->GetHWND(), topLeft.x, topLeft.y, width, height, TRUE);
    picker->ShowWindow(true, true);
    SetFocus(picker->GetHWND());
}

void InsertPickerChoice(DuiLib::CPaintManagerUI& manager, DuiLib::CRichEditUI* input, CEmotionWnd* picker, HWND window)
{
    if (DuiLib::COptionUI* face = Check(manager, L"FaceCheck"))
        face->Selected(false, false);
    if (!input || !input->IsEnabled())
        return;
    input->SetFocus();
    if (!picker)
        return;
    const std::wstring path = picker->GetSelectedPath();
    if (!path.empty() && input->InsertGif(path) && window)
        SetTimer(window, kTimerRepaint, kRepaintMs, nullptr);
}

std::wstring NowText()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wchar_t buffer[32] = {};
    wcsftime(buffer, 32, L"%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

ParticipantRecord SenderById(uint32_t senderId)
{
    ParticipantRecord sender;
    sender.m_userId = senderId;
    sender.m_userName = FormatWide(L"%ld", static_cast<long>(senderId));
    sender.m_nickName = sender.m_userName;
    return sender;
}

void AppendLine(DuiLib::CRichEditUI* output, DuiLib::CRichEditUI* input, CEmotionWnd* picker, HWND window,
                ChatTrimRule rule, const std::wstring& text, const ParticipantRecord& sender,
                const ChatFontRecord& font, const std::wstring& time)
{
    TrimChatOutput(output, sender.m_sex, rule);
    AppendChatHeader(output, sender.m_nickName, sender.m_sex, time);
    output->SetSelectionCharFormat(FontCharFormat(font));
    const bool images = input && input->IsEnabled();
    AppendChatBody(output, text, LiveChatBodyParams(font.m_size, picker, images, window));
    output->ReplaceSel(L"\n");
    output->EndDown();
}

} // namespace chatbox
