// The launcher window: pages, entering and applying, and the client start.
#include "launcher/MainWnd.h"

#include "client/core/AppFolders.h"
#include "client/core/LaunchUrl.h"
#include "client/core/SingleInstance.h"
#include "client/core/TextHelpers.h"
#include "launcher/MgrDatabase.h"
#include "platform/Process.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/WindowApi.h"

#include <cstring>
#include <cwctype>
#include <sys/random.h>

namespace {

using namespace DuiLib;

constexpr uint32_t kIdCount = 99999999; // ids 1 to 99,999,999
// Fresh ids per nickname or room before the launcher gives up storing one.
constexpr int kIdTries = 8;
constexpr UINT kMbOk = 0;

// A uniform id from the kernel's generator (rejection keeps it unbiased).
uint32_t DrawRandomId()
{
    constexpr uint32_t kLimit = 0xFFFFFFFFu - (0xFFFFFFFFu % kIdCount);
    for (;;) {
        uint32_t value = 0;
        if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
            continue; // interrupted before the pool was ready; try again
        if (value < kLimit)
            return value % kIdCount + 1;
    }
}

// The message labels of each page; the skin gives their texts.
const wchar_t* const kPageMessages[3][3] = {
    {L"ErrorLabel", L"NameLengthLabel", L"StoreErrorLabel"},
    {L"ErrorLabel1", L"NameLengthLabel1", L"StoreErrorLabel1"},
    {L"StoreErrorLabel2", nullptr, nullptr},
};

std::wstring TrimRight(std::wstring text)
{
    while (!text.empty() && std::iswspace(text.back()))
        text.pop_back();
    return text;
}

std::wstring Trim(std::wstring text)
{
    text = TrimRight(std::move(text));
    size_t start = 0;
    while (start < text.size() && std::iswspace(text[start]))
        ++start;
    return text.substr(start);
}

} // namespace

CMainWnd::CMainWnd() : CMainWnd(GetExeFolder() + L"KiravoM") {}

CMainWnd::CMainWnd(std::wstring clientProgram) : m_clientProgram(std::move(clientProgram)), m_idSource(DrawRandomId)
{
}

CMainWnd::~CMainWnd()
{
    CMgrDatabase::DestroyInstance();
    PostQuitMessage(0);
}

LPCTSTR CMainWnd::GetWindowClassName() const
{
    return L"__KiravoMgrMainWnd__";
}

void CMainWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

CDuiString CMainWnd::GetSkinFolder()
{
    return L"SkinMgr\\";
}

CDuiString CMainWnd::GetSkinFile()
{
    return L"MainWnd.xml";
}

void CMainWnd::Notify(TNotifyUI& msg)
{
    if (msg.sType == L"click") {
        std::wstring name = msg.pSender ? msg.pSender->GetName() : std::wstring();
        if (!OnClickButton(name))
            WindowImplBase::OnClick(msg);
    }
    // Return typed into an edit also reaches the window as WM_KEYDOWN, so its
    // "return" notification is left alone.
}

LRESULT CMainWnd::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    handled = ResponseDefaultKeyEvent(wParam) ? TRUE : FALSE;
    return 0;
}

bool CMainWnd::ResponseDefaultKeyEvent(WPARAM key)
{
    if (key == VK_RETURN) {
        switch (SelectedPage()) {
        case 0: EnterRoom(); return true;
        case 1: ApplyRoom(); return true;
        case 2: OnClickButton(L"EnterAfterApplicationBtn"); return true;
        default: return false;
        }
    }
    if (key == VK_ESCAPE) {
        Close(1);
        return true;
    }
    return false;
}

int CMainWnd::SelectedPage()
{
    auto* tab = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"MainTab"));
    return tab ? tab->GetCurSel() : -1;
}

void CMainWnd::SelectPage(int page)
{
    auto* tab = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"MainTab"));
    if (!tab)
        return;
    tab->SelectItem(page);
    ShowPageMessage(page, nullptr);
}

void CMainWnd::ShowPageMessage(int page, const wchar_t* label)
{
    for (const wchar_t* name : kPageMessages[page]) {
        if (!name)
            continue;
        if (CControlUI* control = m_PaintManager.FindControl(name))
            control->SetVisible(label && wcscmp(name, label) == 0);
    }
}

bool CMainWnd::OnClickButton(const std::wstring& name)
{
    if (name == L"EnterBtn") {
        EnterRoom();
    } else if (name == L"GotoApplyBtn") {
        SelectPage(1);
    } else if (name == L"ApplyBtn") {
        ApplyRoom();
    } else if (name == L"EnterAfterApplicationBtn") {
        int32_t userId = GetUserId(m_nickname);
        if (userId == 0)
            ShowPageMessage(2, L"StoreErrorLabel2");
        else
            StartClient(m_roomId, m_nickname, userId, 1);
    } else if (name == L"EnterLaterBtn") {
        Close(1);
    } else if (name == L"GotoEnterTabBtn") {
        SelectPage(0);
    } else {
        return false;
    }
    return true;
}

void CMainWnd::EnterRoom()
{
    CControlUI* roomEdit = m_PaintManager.FindControl(L"RoomIdEdit");
    CControlUI* nameEdit = m_PaintManager.FindControl(L"NameEdit");
    std::wstring roomId = roomEdit ? Trim(roomEdit->GetText()) : std::wstring();
    std::wstring nickname = nameEdit ? TrimRight(nameEdit->GetText()) : std::wstring();
    if (roomId.empty() || nickname.empty()) {
        ShowPageMessage(0, L"ErrorLabel");
        return;
    }
    if (nickname.size() > kMaxNicknameChars) {
        ShowPageMessage(0, L"NameLengthLabel");
        return;
    }
    // A store that cannot be read now must not turn a host into audience
    // or give a known nickname a new id: say so and let the user try again.
    CMgrDatabase* db = CMgrDatabase::GetInstance();
    int roleType = db && db->IsRoomHost(roomId, nickname) ? 1 : 4;
    int32_t userId = db && db->LastCallFailed() ? 0 : GetUserId(nickname);
    if (userId == 0) {
        ShowPageMessage(0, L"StoreErrorLabel");
        return;
    }
    m_roomId = roomId;
    m_nickname = nickname;
    StartClient(roomId, nickname, userId, roleType);
}

void CMainWnd::ApplyRoom()
{
    CControlUI* edit = m_PaintManager.FindControl(L"ApplyUserEdit");
    if (!edit)
        return;
    std::wstring nickname = TrimRight(edit->GetText());
    if (nickname.empty()) {
        ShowPageMessage(1, L"ErrorLabel1");
        return;
    }
    if (nickname.size() > kMaxNicknameChars) {
        ShowPageMessage(1, L"NameLengthLabel1");
        return;
    }
    // A room id already made (here or by another launcher on this machine) is
    // not handed out again: draw until the store takes one.
    CMgrDatabase* db = CMgrDatabase::GetInstance();
    auto newRoomId = [this] { return FormatWide(L"%lu", static_cast<unsigned long>(m_idSource())); };
    std::wstring roomId = newRoomId();
    for (int i = 0; db && db->IsOpen() && i < kIdTries; ++i) {
        if (db->InsertHost(roomId, nickname))
            break;
        if (db->LastCallFailed()) {
            // Not kept, the room would not know its host later.
            ShowPageMessage(1, L"StoreErrorLabel1");
            return;
        }
        roomId = newRoomId();
    }
    m_roomId = roomId;
    m_nickname = nickname;
    ShowPageMessage(1, nullptr);
    SelectPage(2);
    if (CControlUI* label = m_PaintManager.FindControl(L"RoomIdLabel"))
        label->SetText(roomId);
    if (CControlUI* label = m_PaintManager.FindControl(L"HostLabel"))
        label->SetText(nickname);
}

int32_t CMainWnd::GetUserId(const std::wstring& nickname)
{
    auto newUserId = [this] { return static_cast<int32_t>(m_idSource()); };
    CMgrDatabase* db = CMgrDatabase::GetInstance();
    if (!db || !db->IsOpen())
        return newUserId(); // nothing can be kept: a fresh id for this entry only
    for (int i = 0; i < kIdTries; ++i) {
        // Asked again each time: another launcher may have stored the nickname meanwhile.
        int32_t userId = 0;
        if (db->QueryUserId(nickname, userId))
            return userId;
        if (db->LastCallFailed())
            return 0;
        userId = newUserId();
        if (db->InsertUser(userId, nickname))
            return userId;
        if (db->LastCallFailed())
            return 0;
        // The id is another nickname's: draw again.
    }
    return newUserId();
}

void CMainWnd::StartClient(const std::wstring& roomId, const std::wstring& nickname, int32_t userId, int roleType)
{
    // Once only: keys may still arrive before the posted close is handled.
    if (m_clientStarted)
        return;
    m_clientStarted = true;
    std::wstring commandLine = FormatLaunchUrl(roomId, nickname, static_cast<uint32_t>(userId), roleType);
    if (platform::StartProcess(WideToUtf8String(m_clientProgram), WideToUtf8String(commandLine)) < 0)
        ShowCoreMessageBox(m_hWnd, L"启动会议室失败！请重新安装程序！", L"", kMbOk);
    PostMessage(WM_CLOSE);
}
