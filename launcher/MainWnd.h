// CMainWnd of the launcher (a class of its own, not the client's main
// window): three pages in "MainTab" — enter a room, apply for a new room, the
// room just made — and the start of the client with the launch URL.
#pragma once

#include "platform/ui/WindowImplBase.h"

#include <cstdint>
#include <functional>
#include <string>

class CMainWnd : public DuiLib::WindowImplBase
{
public:
    // Longer nicknames are refused in the window: the launch URL must stay
    // one command-line argument (128 KiB at most) and a name on the roster.
    static constexpr size_t kMaxNicknameChars = 64;

    // clientProgram: the classroom client to start; by default "KiravoM"
    // beside the launcher.
    CMainWnd();
    explicit CMainWnd(std::wstring clientProgram);
    // Closes the store and ends the message loop.
    ~CMainWnd() override;

    LPCTSTR GetWindowClassName() const override;
    void OnFinalMessage(HWND hwnd) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    // Return: the selected page's action; Escape: close. True when handled.
    bool ResponseDefaultKeyEvent(WPARAM key);

    bool OnClickButton(const std::wstring& name);
    void EnterRoom();
    void ApplyRoom();
    // The stored user id of the nickname, made and stored on first use; a
    // fresh id when there is no store; 0 when the store is there but cannot
    // be read or written.
    int32_t GetUserId(const std::wstring& nickname);
    void StartClient(const std::wstring& roomId, const std::wstring& nickname, int32_t userId, int roleType);

    // The source of new room and user ids: uniform in [1, 99,999,999]. Tests
    // replace it to force collisions.
    void SetIdSource(std::function<uint32_t()> source) { m_idSource = std::move(source); }

protected:
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    LRESULT OnKeyDown(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;

private:
    // Selects the page of "MainTab" with none of its messages shown.
    void SelectPage(int page);
    // Shows one of the page's message labels (none for null) and hides the others.
    void ShowPageMessage(int page, const wchar_t* label);
    int SelectedPage();

    std::wstring m_clientProgram;
    std::wstring m_roomId;   // room being entered or just made
    std::wstring m_nickname; // its nickname
    std::function<uint32_t()> m_idSource;
    bool m_clientStarted = false;
};
