// CChatRecordWnd: the chat history dialog: the stored lines of this class and
// of earlier classes (a room list searchable by name), 100 lines a page with a
// numbered pager, and deletion of an earlier class's lines.
#pragma once

#include "platform/ui/WindowImplBase.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CListExUI;
class CPageCtrlUI;
class IDBMgr;
struct MsgInfoRecord;
namespace DuiLib {
class COptionUI;
class CRichEditUI;
class CTabLayoutUI;
} // namespace DuiLib

class CChatRecordWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KRChatRecordWnd__";
    static constexpr int kLinesPerPage = 100;
    static constexpr UINT_PTR kTimerAnimate = 3;

    using RoomMap = std::map<uint32_t, std::wstring>;

    // store: the local record store (null: the client's own).
    explicit CChatRecordWnd(IDBMgr* store = nullptr);
    ~CChatRecordWnd() override;

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override;
    void InitWindow() override;

    // Pages for a room of `lines` stored lines (0 for none).
    static int PageCount(int lines);
    // "%Y-%m-%d %H:%M:%S" shown as "%H:%M:%S".
    static std::wstring ClockTime(const std::wstring& time);
    // A room's start time "%Y%m%d%H%M%S" shown as "%Y-%m-%d".
    static std::wstring RoomDate(const std::wstring& startTime);

    const RoomMap& GetAllRooms() const { return m_allRooms; }
    const RoomMap& GetSearchRooms() const { return m_searchRooms; }
    // Whether the room list shows the results of a search.
    bool IsSearchMode() const;
    // The room whose lines the current view shows (0 for none).
    uint32_t ShownRoom() const;

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"ChatRecordWnd.xml"; }
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    enum class View { kNone, kCurrent, kHistory };

    View CurrentView() const;
    CListExUI* ModeList() const;
    RoomMap& ModeRooms();
    DuiLib::CControlUI* ModeNameLabel() const;
    DuiLib::CControlUI* ModeDateLabel() const;
    DuiLib::CRichEditUI* ModeDisplay() const;
    CPageCtrlUI* ModePager() const;
    uint32_t SelectedRoom() const;
    DuiLib::CControlUI* Find(const wchar_t* name) const;
    void SelectTab(const wchar_t* name, int page);

    void LoadRooms();
    void FillRoomList();
    void SetUpPager(uint32_t roomId);
    void ShowPage(int page);
    void Render(DuiLib::CRichEditUI* box, const std::vector<MsgInfoRecord>& records);
    void ClearHistoryDisplay();
    void DeleteShownRoom();
    void Search();
    void StopSearch();

    // True when the click was taken here.
    bool OnRecordClick(DuiLib::TNotifyUI& msg);
    void OnSelectChanged(DuiLib::TNotifyUI& msg);
    void OnItemSelect(DuiLib::TNotifyUI& msg);

    IDBMgr* m_store;
    RoomMap m_allRooms;
    RoomMap m_searchRooms;
    CListExUI* m_classList = nullptr;
    DuiLib::CTabLayoutUI* m_mainTab = nullptr;
    DuiLib::COptionUI* m_curOpt = nullptr;
    DuiLib::COptionUI* m_hisOpt = nullptr;
    DuiLib::CRichEditUI* m_curDisplay = nullptr;
    DuiLib::CRichEditUI* m_selDisplay = nullptr;
    DuiLib::CTabLayoutUI* m_headerTab = nullptr;
    DuiLib::CTabLayoutUI* m_centerTab = nullptr;
};
