// CChatWnd: the floating chat window that the screen-share frame shows while
// the presenter shares the screen: the chat and system lines the main window
// relays, and lines of its own sent to the room (not stored, not shown in
// the main window).
#pragma once

#include "client/classroom/ClassroomLink.h"
#include "client/core/ChatFontRecord.h"
#include "client/core/ParticipantRecord.h"
#include "client/windows/ChatBox.h"
#include "platform/ui/WindowImplBase.h"

#include <cstdint>
#include <memory>
#include <string>

class CEmotionWnd;
class CStudentList;
struct ChatMessageRecord;

class CChatWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KiravoChatWnd__";
    static constexpr UINT_PTR kTimerRepaint = CChatBox::kTimerRepaint;

    // link: where sent lines go; null means the process's protocol manager.
    explicit CChatWnd(std::unique_ptr<IClassroomLink> link = nullptr);
    ~CChatWnd() override;

    // Made without owner at the top right corner of the screen, then hidden.
    HWND CreateChatWindow();

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override; // deletes the window object

    // Takes and frees the record; its shown flag, or -1 when nothing was shown.
    int OnChatMessage(ChatMessageRecord* record);
    void SendChatText();
    void ShowChatLine(const std::wstring& text, const ParticipantRecord& sender, const ChatFontRecord& font);
    void ShowSystemText(const std::wstring& text);
    void RestoreChatFont();
    void ApplyChatFont();
    void PlaceEmotionPicker();
    void InsertEmotion();

    uint32_t GetChatLineCount() const { return m_chatBox.GetChatLineCount(); }
    uint32_t GetSystemLineCount() const { return m_chatBox.GetSystemLineCount(); }
    CEmotionWnd* GetEmotionPicker() const { return m_chatBox.GetPicker(); }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"ChatWnd.xml"; }
    void InitWindow() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;

private:
    // The roster of the session, taken on first need.
    CStudentList* Roster();

    std::unique_ptr<IClassroomLink> m_link;
    CStudentList* m_roster = nullptr;
    CChatBox m_chatBox{CChatBox::Kind::kFloating, m_PaintManager};
};
